#pragma once

// POST /auth/login, /auth/refresh and /auth/logout.
//
// A sign-in runs in two steps: the cheap one (the body, the throttle's verdict, the account and its device
// token) on the ordinary workers, and only the password check on the password pool, in the waiting line of the
// client's address, or of the account for a device that shows its device token. A successful sign-in answers a
// device token beside the token pair: the one shown, or one for a new device.

#include <cstdint>
#include <string>

namespace kavrel::server {

class Router;
class AccessTokens;
class DeviceTokens;
class RefreshTokens;
class LoginThrottle;
class UserStore;
class Answer;

struct AuthServices {
    UserStore& users;
    const AccessTokens& accessTokens;
    RefreshTokens& refreshTokens;
    LoginThrottle& throttle;
    const DeviceTokens& deviceTokens;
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
