#pragma once

#include "ui/core/text_catalogue.h"

namespace kavrel::texts {

// The texts of area "staff": what several staff pages say alike, German in every language.
inline constexpr CatalogueEntry kStaff[] = {
    germanEverywhere("staff.search", "Suchen"),
    germanEverywhere("staff.searching", "Sucht..."),
    germanEverywhere("staff.titleSearch", "Titel suchen..."),
    germanEverywhere("staff.noHits", "Keine Treffer."),
    germanEverywhere("staff.otherTitle", "✕ Anderen Titel wählen"),
    germanEverywhere("staff.saving", "Speichert..."),
    germanEverywhere("staff.loading", "Lädt..."),
    germanEverywhere("staff.anime", "Anime"),
    germanEverywhere("staff.series", "Serie"),
    germanEverywhere("staff.movie", "Film"),
    germanEverywhere("staff.special", "Special"),
    germanEverywhere("staff.amv", "AMV"),
    germanEverywhere("staff.episodes", "{n} Folgen"),
    germanEverywhere("staff.format", "Format: {format}"),
};

}
