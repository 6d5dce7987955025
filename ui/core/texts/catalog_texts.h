#pragma once

#include "ui/core/text_catalogue.h"

namespace kavrel::texts {

// The texts of area "catalog", in the order de, en, fr, zh, es, pt.
inline constexpr CatalogueEntry kCatalog[] = {
    {"catalog.back", {"← Zurück", "← Back", "← Retour", "← 返回", "← Volver", "← Voltar"}},
    {"catalog.ratingCount",
     {"({n} Bewertung(en))", "({n} rating(s))", "({n} note(s))", "（{n} 个评分）", "({n} valoración(es))",
      "({n} avaliação(ões))"}},
    {"catalog.noRatings",
     {"Noch keine Bewertungen", "No ratings yet", "Pas encore de notes", "暂无评分", "Aún no hay valoraciones",
      "Ainda sem avaliações"}},
    {"catalog.seasonsTitle", {"Staffeln", "Seasons", "Saisons", "分季", "Temporadas", "Temporadas"}},
    {"catalog.episodes", {"Folgen", "episodes", "épisodes", "集", "episodios", "episódios"}},
    {"catalog.inLibraryButton",
     {"✓ In Bibliothek – zur Bibliothek wechseln", "✓ In library – go to library",
      "✓ Dans la bibliothèque – aller à la bibliothèque", "✓ 已在片库中 – 前往片库", "✓ En la biblioteca – ir a la biblioteca",
      "✓ Na biblioteca – ir para a biblioteca"}},
    {"catalog.addToLibrary",
     {"+ Zur Bibliothek hinzufügen", "+ Add to library", "+ Ajouter à la bibliothèque", "+ 加入片库",
      "+ Añadir a la biblioteca", "+ Adicionar à biblioteca"}},
    {"catalog.adding", {"Wird hinzugefügt...", "Adding...", "Ajout...", "正在添加...", "Añadiendo...", "Adicionando..."}},
    {"catalog.announceSeason",
     {"📢 Neue Staffel ankündigen", "📢 Announce new season", "📢 Annoncer une nouvelle saison", "📢 公布新一季",
      "📢 Anunciar nueva temporada", "📢 Anunciar nova temporada"}},
    {"catalog.announced",
     {"✓ Danke! Deine Ankündigung wird geprüft.", "✓ Thanks! Your announcement is being reviewed.",
      "✓ Merci ! Votre annonce est en cours d'examen.", "✓ 谢谢！你的公告正在审核中。", "✓ ¡Gracias! Tu anuncio está en revisión.",
      "✓ Obrigado! Seu anúncio está em análise."}},
    {"catalog.shareToGroup",
     {"👥 In Gruppe teilen", "👥 Share to group", "👥 Partager dans un groupe", "👥 分享到群组", "👥 Compartir en un grupo",
      "👥 Compartilhar em um grupo"}},
    {"catalog.announceDateLabel",
     {"Ankündigungsdatum der neuen Staffel", "Announcement date of the new season",
      "Date d'annonce de la nouvelle saison", "新一季的公告日期", "Fecha de anuncio de la nueva temporada",
      "Data de anúncio da nova temporada"}},
    {"catalog.submit", {"Einreichen", "Submit", "Envoyer", "提交", "Enviar", "Enviar"}},
    {"catalog.sending", {"Sendet...", "Sending...", "Envoi...", "正在发送...", "Enviando...", "Enviando..."}},
    {"catalog.loading", {"Lädt...", "Loading...", "Chargement...", "加载中...", "Cargando...", "Carregando..."}},
};

}
