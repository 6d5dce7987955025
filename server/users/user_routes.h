#pragma once

// GET /users/me and PATCH /users/me/settings.

namespace kavrel::server {

class Router;
class AuthGuard;
class UserStore;

inline constexpr const char* kTextUnknownLanguage = "Unbekannte Sprache";
inline constexpr const char* kTextUnknownSkin = "Unbekannter Skin";
inline constexpr const char* kTextNoSetting = "Keine Einstellung angegeben";

// The guard and the store must outlive the router.
void registerUserRoutes(Router& router, const AuthGuard& authed, UserStore& users);

} // namespace kavrel::server
