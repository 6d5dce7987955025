#pragma once

#include "ui/core/text_catalogue.h"

namespace kavrel::texts {

// The texts of area "import": the import tool, German in every language.
inline constexpr CatalogueEntry kImport[] = {
    germanEverywhere("import.anilist", "Anime (AniList)"),
    germanEverywhere("import.tmdbSeries", "Serie (TMDB)"),
    germanEverywhere("import.tmdbMovie", "Film (TMDB)"),
    germanEverywhere("import.anilistPlaceholder", "Anime auf AniList suchen..."),
    germanEverywhere("import.tmdbSeriesPlaceholder", "Serie auf TMDB suchen..."),
    germanEverywhere("import.tmdbMoviePlaceholder", "Film auf TMDB suchen..."),
    germanEverywhere("import.title", "Import-Werkzeug"),
    germanEverywhere("import.intro",
        "Durchsucht AniList (Anime) oder TMDB (Serien/Filme) und übernimmt Titel, Beschreibung (automatisch "
        "übersetzt), Genres und Staffeldaten vorausgefüllt in den Einreich-Assistenten. Du prüfst und ergänzt "
        "dort alles wie gewohnt, bevor du einreichst."),
    germanEverywhere("import.noHits", "Keine Treffer gefunden."),
    germanEverywhere("import.importing", "Importiert..."),
    germanEverywhere("import.take", "In Assistent übernehmen"),
};

}
