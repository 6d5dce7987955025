#pragma once

#include "ui/core/text_catalogue.h"

namespace kavrel::texts {

// The texts of area "titleType": the page that changes a title's type, German in every language.
inline constexpr CatalogueEntry kTitleType[] = {
    germanEverywhere("titleType.formatSeries", "Serie (mit Staffeln)"),
    germanEverywhere("titleType.current", "Aktuell: {type}"),
    germanEverywhere("titleType.seasonCount", "{n} Staffel(n)"),
    germanEverywhere("titleType.seasonLoss",
        "Dieser Titel hat aktuell {n} Staffel(n). Durch diese Änderung werden alle Staffeln und Folgen "
        "unwiderruflich gelöscht. Fortfahren?"),
    germanEverywhere("titleType.saved", "Typ erfolgreich geändert."),
    germanEverywhere("titleType.confirmDelete",
        "\"{name}\" wirklich unwiderruflich löschen? Damit verschwindet der Titel auch aus ALLEN Bibliotheken "
        "der Nutzer. Das kann nicht rückgängig gemacht werden."),
    germanEverywhere("titleType.deleted", "\"{name}\" wurde gelöscht."),
    germanEverywhere("titleType.title", "Titel-Typ ändern"),
    germanEverywhere("titleType.intro",
        "Ändert nachträglich, ob ein bereits bestehender Titel als Anime, Serie oder Film klassifiziert ist - "
        "und bei Anime zusätzlich das Format (Serie/Film/Special/AMV)."),
    germanEverywhere("titleType.newType", "Neuer Typ"),
    germanEverywhere("titleType.formatLabel", "Format"),
    germanEverywhere("titleType.save", "Speichern"),
    germanEverywhere("titleType.delete", "🗑️ Titel löschen"),
};

}
