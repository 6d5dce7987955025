#pragma once

// POST /auth/login, /auth/refresh and /auth/logout.

namespace kavrel::server {

class Router;
class AccessTokens;
class RefreshTokens;
class LoginThrottle;
class UserStore;

struct AuthServices {
    UserStore& users;
    const AccessTokens& accessTokens;
    RefreshTokens& refreshTokens;
    LoginThrottle& throttle;
};

inline constexpr const char* kTextWrongCredentials = "E-Mail oder Passwort ist falsch";
inline constexpr const char* kTextTooManyAttempts =
    "Zu viele Anmeldeversuche. Bitte in einigen Minuten erneut versuchen.";
inline constexpr const char* kTextRefreshRefused = "Sitzung abgelaufen. Bitte erneut anmelden.";

// The services must outlive the router.
void registerAuthRoutes(Router& router, AuthServices services);

} // namespace kavrel::server
