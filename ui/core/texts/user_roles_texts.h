#pragma once

#include "ui/core/text_catalogue.h"

namespace kavrel::texts {

// The texts of area "userRoles": the page of user roles, German in every language.
inline constexpr CatalogueEntry kUserRoles[] = {
    germanEverywhere("userRoles.roleUser", "Nutzer"),
    germanEverywhere("userRoles.roleModerator", "Moderator"),
    germanEverywhere("userRoles.roleAdmin", "Admin"),
    germanEverywhere("userRoles.placeholder", "Benutzername oder E-Mail..."),
    germanEverywhere("userRoles.title", "Nutzer verwalten"),
    germanEverywhere("userRoles.intro", "Suche nach Benutzername oder E-Mail, um die Rolle eines Nutzers zu ändern."),
    germanEverywhere("userRoles.empty", "Keine Nutzer gefunden."),
    germanEverywhere("userRoles.protectedHint", "HEADADMIN kann nur direkt in der Datenbank geändert werden"),
    germanEverywhere("userRoles.protected", "geschützt"),
};

}
