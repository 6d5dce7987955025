#include "server/auth/login_throttle.h"

#include "server/common/crypto.h"
#include "server/common/time.h"
#include "server/db/database.h"
#include "server/db/soci.h"

#include <sodium.h>

namespace kavrel::server {

namespace {

constexpr const char* kAccountScope = "account";
constexpr const char* kAddressScope = "address";

// Adds one attempt and answers the count in the current window; a window older than
// windowSeconds starts again at this attempt.
int countAttempt(soci::session& sql, const std::string& scope, const std::string& subject, std::int64_t now,
    std::int64_t windowSeconds) {
    const std::int64_t cutoff = now - windowSeconds;
    int attempts = 0;
    sql << "INSERT INTO login_throttle (scope, subject, window_start, attempts) VALUES (:scope, :subject, :now, 1) "
           "ON CONFLICT (scope, subject) DO UPDATE SET "
           "attempts = CASE WHEN login_throttle.window_start <= :cutoff THEN 1 ELSE login_throttle.attempts + 1 END, "
           "window_start = CASE WHEN login_throttle.window_start <= :cutoff2 THEN :now2 "
           "ELSE login_throttle.window_start END "
           "RETURNING attempts",
        soci::use(scope), soci::use(subject), soci::use(now), soci::use(cutoff), soci::use(cutoff), soci::use(now),
        soci::into(attempts);
    return attempts;
}

// Accounts are counted under the hash of what was typed as e-mail: the table keeps no typed
// texts (a password typed into the wrong field, for one), and every row has the same small size.
std::string accountSubject(const std::string& accountKey) {
    return sha256Hex(accountKey);
}

} // namespace

LoginThrottle::LoginThrottle(Database& database, LoginThrottleLimits limits)
    : m_database(database), m_limits(limits) {}

bool LoginThrottle::tryAttempt(const std::string& accountKey, const std::string& address) {
    const auto now = nowSeconds();
    auto sql = m_database.session();
    // The address is counted first: once it is over its limit, attempts leave no further rows.
    const int addressAttempts = countAttempt(*sql, kAddressScope, address, now, m_limits.windowSeconds);
    if (addressAttempts > m_limits.perAddress)
        return false;
    const int accountAttempts = countAttempt(*sql, kAccountScope, accountSubject(accountKey), now, m_limits.windowSeconds);

    // Windows that have run out are dropped now and then, so the table does not grow without bound.
    ensureSodium();
    if (randombytes_uniform(100) == 0) {
        const std::int64_t cutoff = now - m_limits.windowSeconds;
        *sql << "DELETE FROM login_throttle WHERE window_start <= :cutoff", soci::use(cutoff);
    }
    return accountAttempts <= m_limits.perAccount;
}

void LoginThrottle::succeeded(const std::string& accountKey, const std::string& address) {
    auto sql = m_database.session();
    const std::string accountScope = kAccountScope;
    const std::string addressScope = kAddressScope;
    const auto account = accountSubject(accountKey);
    *sql << "DELETE FROM login_throttle WHERE scope = :scope AND subject = :subject", soci::use(accountScope),
        soci::use(account);
    *sql << "UPDATE login_throttle SET attempts = attempts - 1 WHERE scope = :scope AND subject = :subject "
            "AND attempts > 0",
        soci::use(addressScope), soci::use(address);
}

} // namespace kavrel::server
