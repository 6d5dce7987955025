#pragma once

#include "ui/core/text_catalogue.h"

namespace kavrel::texts {

// The texts of area "friends", in the order de, en, fr, zh, es, pt.
inline constexpr CatalogueEntry kFriends[] = {
    {"friends.title", {"Freunde", "Friends", "Amis", "好友", "Amigos", "Amigos"}},
    {"friends.openRequests",
     {"Offene Anfragen", "Pending requests", "Demandes en attente", "待处理的请求", "Solicitudes pendientes",
      "Solicitações pendentes"}},
    {"friends.wantsToBeFriends",
     {"möchte mit dir befreundet sein", "wants to be friends with you", "souhaite devenir votre ami", "想加你为好友",
      "quiere ser tu amigo", "quer ser seu amigo"}},
    {"friends.accept", {"Annehmen", "Accept", "Accepter", "接受", "Aceptar", "Aceitar"}},
    {"friends.decline", {"Ablehnen", "Decline", "Refuser", "拒绝", "Rechazar", "Recusar"}},
    {"friends.yourFriends", {"Deine Freunde", "Your friends", "Vos amis", "你的好友", "Tus amigos", "Seus amigos"}},
    {"friends.empty",
     {"Noch keine Freunde - finde Leute unter \"Profile finden\".",
      "No friends yet - find people under \"Find profiles\".",
      "Pas encore d'amis - trouvez des personnes via « Trouver des profils ».", "还没有好友 - 去“查找个人资料”找找看吧。",
      "Aún no tienes amigos - encuentra gente en \"Buscar perfiles\".",
      "Ainda sem amigos - encontre pessoas em \"Encontrar perfis\"."}},
    {"friends.remove", {"Entfernen", "Remove", "Retirer", "移除", "Eliminar", "Remover"}},
    {"friends.level", {"Level", "Level", "Niveau", "等级", "Nivel", "Nível"}},
    {"friends.confirmRemove",
     {"Diesen Freund wirklich entfernen?", "Really remove this friend?", "Voulez-vous vraiment retirer cet ami ?",
      "确定要移除这位好友吗？", "¿Seguro que quieres eliminar a este amigo?", "Deseja realmente remover este amigo?"}},
};

}
