#pragma once

// Limits sign-in attempts per account and per client address. The counters live in the
// database, so every instance of the service sees the same ones.

#include <cstdint>
#include <string>

namespace kavrel::server {

class Database;

struct LoginThrottleLimits {
    int perAccount = 5;
    int perAddress = 20;
    std::int64_t windowSeconds = 15 * 60;
};

class LoginThrottle {
public:
    LoginThrottle(Database& database, LoginThrottleLimits limits = {});

    // Counts one attempt for the address and, while the address is within its limit, for the
    // account (its e-mail key); false when either has used up its attempts in the current
    // window. Counting before the password is checked keeps concurrent attempts from slipping
    // past the limit.
    bool tryAttempt(const std::string& accountKey, const std::string& address);

    // After a successful sign-in: the account starts afresh, and the attempt no longer counts
    // against the address, so only failures add up there.
    void succeeded(const std::string& accountKey, const std::string& address);

private:
    Database& m_database;
    LoginThrottleLimits m_limits;
};

} // namespace kavrel::server
