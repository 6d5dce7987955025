#pragma once

// POST /auth/login, /auth/refresh and /auth/logout.

#include <cstdint>
#include <string>

namespace kavrel::server {

class Router;
class AccessTokens;
class RefreshTokens;
class LoginThrottle;
class UserStore;
class Answer;

struct AuthServices {
    UserStore& users;
    const AccessTokens& accessTokens;
    RefreshTokens& refreshTokens;
    LoginThrottle& throttle;
};

inline constexpr const char* kTextWrongCredentials = "E-Mail oder Passwort ist falsch";
inline constexpr const char* kTextRefreshRefused = "Sitzung abgelaufen. Bitte erneut anmelden.";

// "Zu viele Anmeldeversuche. Bitte in 12 Sekunden erneut versuchen." The answer carries the same
// seconds in Retry-After.
std::string textTooManyAttempts(std::int64_t retryAfterSeconds);
// The 429 of a throttled password check: that text and Retry-After.
Answer tooManyAttempts(std::int64_t retryAfterSeconds);

// The services must outlive the router.
void registerAuthRoutes(Router& router, AuthServices services);

} // namespace kavrel::server
