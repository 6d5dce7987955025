#pragma once

#include "ui/core/text_catalogue.h"

namespace kavrel::texts {

// The texts of area "review", in the order de, en, fr, zh, es, pt; the queue's own texts are German in every
// language.
inline constexpr CatalogueEntry kReview[] = {
    {"review.loadMore",
     {"Weitere Einreichungen laden", "Load more submissions", "Charger plus de soumissions", "加载更多投稿",
      "Cargar más envíos", "Carregar mais envios"}},
    {"review.loadingMore",
     {"Lädt weitere...", "Loading more...", "Chargement...", "正在加载…", "Cargando más...", "Carregando mais..."}},
    germanEverywhere("review.titleNotFound", "(Titel nicht gefunden)"),
    germanEverywhere("review.originalTitle", "Originaltitel"),
    germanEverywhere("review.title", "Titel"),
    germanEverywhere("review.format", "Format"),
    germanEverywhere("review.year", "Jahr"),
    germanEverywhere("review.studio", "Studio"),
    germanEverywhere("review.genres", "Genres"),
    germanEverywhere("review.seasons", "Staffeln"),
    germanEverywhere("review.description", "Beschreibung"),
    germanEverywhere("review.rejectReason", "Begründung für die Ablehnung:"),
    germanEverywhere("review.heading", "Offene Einreichungen"),
    germanEverywhere("review.allDone", "Alles erledigt - keine offenen Einreichungen. 🎉"),
    germanEverywhere("review.cover", "Cover"),
    germanEverywhere("review.by", "von {name}"),
    germanEverywhere("review.noComparison", "Aktueller Titel konnte nicht geladen werden - Vergleich nicht möglich."),
    germanEverywhere("review.approve", "✓ Freigeben"),
    germanEverywhere("review.reject", "✗ Ablehnen"),
    germanEverywhere("review.unknownDate", "unbekanntes Datum"),
    germanEverywhere("review.newSeasonFor", "📢 Neue Staffel für "),
    germanEverywhere("review.announcedFor", "angekündigt für {date}"),
    germanEverywhere("review.editPrefix", "✏️ Änderung:"),
    germanEverywhere("review.untitled", "(ohne Titel)"),
    germanEverywhere("review.original", "Original: {title}"),
    germanEverywhere("review.studioIs", "Studio: {studio}"),
    germanEverywhere("review.genreList", "Genres: {genres}"),
    germanEverywhere("review.seasonEpisodes", "S{season}: {episodes}"),
    germanEverywhere("review.seasonList", "Staffeln: {seasons}"),
    germanEverywhere("review.field", "Feld"),
    germanEverywhere("review.current", "Aktuell"),
    germanEverywhere("review.suggestion", "Vorschlag"),
};

}
