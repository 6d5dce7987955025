#pragma once

// The signed-in user's own account: PATCH /users/me/profile (display name, bio, visibility, avatar)
// and PATCH /users/me/password.

#include <cstddef>
#include <filesystem>

namespace kavrel::server {

class AuthGuard;
class Clock;
class LoginThrottle;
class RefreshTokens;
class Router;
class UserStore;

inline constexpr std::size_t kMaxDisplayNameCharacters = 50;
inline constexpr std::size_t kMaxBioCharacters = 300;
inline constexpr std::size_t kMinPasswordCharacters = 8;

inline constexpr const char* kTextNoProfileChange = "Keine Profiländerung angegeben";
inline constexpr const char* kTextDisplayNameTooLong = "Der Anzeigename darf höchstens 50 Zeichen lang sein";
inline constexpr const char* kTextDisplayNameInvalid = "Der Anzeigename enthält ein unzulässiges Zeichen";
inline constexpr const char* kTextBioTooLong = "Die Bio darf höchstens 300 Zeichen lang sein";
inline constexpr const char* kTextBioInvalid = "Die Bio enthält ein unzulässiges Zeichen";
inline constexpr const char* kTextAvatarNotYours = "Dieses Profilbild gehört nicht zu deinem Konto";
inline constexpr const char* kTextAvatarUnknown = "Dieses Profilbild ist unbekannt. Bitte lade das Bild erneut hoch.";
inline constexpr const char* kTextCurrentPasswordWrong = "Das aktuelle Passwort ist falsch";
inline constexpr const char* kTextNewPasswordTooShort = "Das neue Passwort muss mindestens 8 Zeichen haben";
inline constexpr const char* kTextNewPasswordTooLong = "Das neue Passwort ist zu lang";
inline constexpr const char* kTextNewPasswordUnchanged = "Das neue Passwort muss sich vom aktuellen unterscheiden";

struct ProfileServices {
    UserStore& users;
    LoginThrottle& throttle;
    // Stores a new password and ends the account's other sign-ins with it.
    RefreshTokens& refreshTokens;
    // Stamps profile changes.
    const Clock& clock;
    // DIR/uploads, where a replaced avatar's file is removed.
    std::filesystem::path uploadsDir;
};

// The guard and the services must outlive the router.
void registerProfileRoutes(Router& router, const AuthGuard& authed, ProfileServices services);

} // namespace kavrel::server
