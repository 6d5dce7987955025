#pragma once

// The administration of user roles, for ADMIN and HEADADMIN only:
// GET /admin/users/search?q= the users whose user name or e-mail address contains the text, in any
// case, at most kMaxUserSearchResults; PATCH /admin/users/{id}/role {role} changes a user's role
// under the policy of roleChangeRefusal (server/admin/admin_actions.h). Both answer users as
// managedUserJson.

#include <cstddef>

namespace kavrel::server {

class AdminActions;
class AuthGuard;
class Router;
class UserStore;

inline constexpr std::size_t kMaxUserSearchResults = 50;
inline constexpr std::size_t kMinUserSearchCharacters = 2;
// An e-mail address has at most 254 characters.
inline constexpr std::size_t kMaxUserSearchBytes = 254;

inline constexpr const char* kTextAdministratorsOnly = "Nur Administratoren dürfen Nutzer verwalten";
inline constexpr const char* kTextUserNotFound = "Nutzer nicht gefunden";
inline constexpr const char* kTextUserSearchTooShort = "Bitte gib mindestens 2 Zeichen ein";
inline constexpr const char* kTextUserSearchTooLong = "Der Suchbegriff ist zu lang";
inline constexpr const char* kTextRoleMissing = "Bitte gib eine Rolle an";
inline constexpr const char* kTextUnknownRole = "Unbekannte Rolle";
inline constexpr const char* kTextOwnRole = "Du kannst deine eigene Rolle nicht ändern";
inline constexpr const char* kTextHeadAdminTarget = "HEADADMIN kann nur direkt in der Datenbank geändert werden";
inline constexpr const char* kTextHeadAdminWanted = "HEADADMIN kann nur direkt in der Datenbank vergeben werden";
inline constexpr const char* kTextAdminTarget = "Nur ein HEADADMIN kann die Rolle eines Admins ändern";
inline constexpr const char* kTextAdminWanted = "Nur ein HEADADMIN kann Admins ernennen";

// The guard, the store and the actions must outlive the router.
void registerUserAdminRoutes(Router& router, const AuthGuard& authed, UserStore& users, AdminActions& actions);

} // namespace kavrel::server
