#pragma once

#include "ui/core/text_catalogue.h"

namespace kavrel::texts {

// The texts of area "publicProfile": public profiles, German in every language.
inline constexpr CatalogueEntry kPublicProfile[] = {
    germanEverywhere("publicProfile.loading", "Lädt..."),
    germanEverywhere("publicProfile.back", "← Zurück"),
    germanEverywhere("publicProfile.stats", "Level {level} · {xp} XP"),
    germanEverywhere("publicProfile.requestSent", "✓ Anfrage gesendet"),
    germanEverywhere("publicProfile.sending", "..."),
    germanEverywhere("publicProfile.addFriend", "+ Freund hinzufügen"),
};

}
