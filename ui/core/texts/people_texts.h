#pragma once

#include "ui/core/text_catalogue.h"

namespace kavrel::texts {

// The texts of area "people": the people finder, German in every language.
inline constexpr CatalogueEntry kPeople[] = {
    germanEverywhere("people.tooShort", "Mindestens 2 Zeichen eingeben"),
    germanEverywhere("people.placeholder", "Benutzername suchen..."),
    germanEverywhere("people.search", "Suchen"),
    germanEverywhere("people.searching", "Sucht..."),
    germanEverywhere("people.title", "Profile finden"),
    germanEverywhere("people.intro", "Nur Nutzer mit öffentlichem Profil erscheinen hier."),
    germanEverywhere("people.empty", "Keine öffentlichen Profile gefunden."),
    germanEverywhere("people.handle", "@{name} · Level {level}"),
};

}
