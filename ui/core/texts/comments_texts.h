#pragma once

#include "ui/core/text_catalogue.h"

namespace kavrel::texts {

// The texts of area "comments", in the order de, en, fr, zh, es, pt.
inline constexpr CatalogueEntry kComments[] = {
    {"comments.title", {"Kommentare", "Comments", "Commentaires", "评论", "Comentarios", "Comentários"}},
    {"comments.placeholder",
     {"Was denkst du?", "What do you think?", "Qu'en pensez-vous ?", "你怎么看？", "¿Qué opinas?", "O que você acha?"}},
    {"comments.send", {"Senden", "Send", "Envoyer", "发送", "Enviar", "Enviar"}},
    {"comments.empty",
     {"Noch keine Kommentare - sei der Erste!", "No comments yet - be the first!",
      "Pas encore de commentaires - soyez le premier !", "还没有评论 - 来发表第一条吧！", "Aún no hay comentarios - ¡sé el primero!",
      "Ainda não há comentários - seja o primeiro!"}},
    {"comments.delete", {"Löschen", "Delete", "Supprimer", "删除", "Eliminar", "Excluir"}},
    {"comments.loading", {"Lädt...", "Loading...", "Chargement...", "加载中...", "Cargando...", "Carregando..."}},
};

}
