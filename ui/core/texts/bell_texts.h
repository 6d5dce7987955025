#pragma once

#include "ui/core/text_catalogue.h"

namespace kavrel::texts {

// The texts of area "bell": the notifications, German in every language.
inline constexpr CatalogueEntry kBell[] = {
    germanEverywhere("bell.title", "Benachrichtigungen"),
    germanEverywhere("bell.readAll", "Alle gelesen"),
    germanEverywhere("bell.loading", "Lädt..."),
    germanEverywhere("bell.empty", "Keine Benachrichtigungen."),
};

}
