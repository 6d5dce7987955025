#include "server/auth/login_throttle.h"

#include "server/common/crypto.h"
#include "server/common/log.h"
#include "server/db/database.h"
#include "server/db/soci.h"

#include <arpa/inet.h>

#include <algorithm>
#include <exception>

namespace kavrel::server {

namespace {

constexpr const char* kAddressScope = "address";
constexpr const char* kAccountScope = "account";
constexpr const char* kDeviceScope = "device";
constexpr std::int64_t kSecondsPerDay = 24 * 3600;

// The unit in which an address's failures count: an IPv4 address as it is (also when mapped into
// IPv6), the /64 network of an IPv6 address, the SHA-256 of anything else.
std::string addressSubject(const std::string& address) {
    in_addr v4{};
    in6_addr v6{};
    char text[INET6_ADDRSTRLEN];
    if (::inet_pton(AF_INET, address.c_str(), &v4) == 1)
        return ::inet_ntop(AF_INET, &v4, text, sizeof text);
    if (::inet_pton(AF_INET6, address.c_str(), &v6) != 1)
        return sha256Hex(address);
    if (IN6_IS_ADDR_V4MAPPED(&v6))
        return ::inet_ntop(AF_INET, &v6.s6_addr[12], text, sizeof text);
    std::fill(std::begin(v6.s6_addr) + 8, std::end(v6.s6_addr), 0);
    return std::string(::inet_ntop(AF_INET6, &v6, text, sizeof text)) + "/64";
}

// Accounts are counted under the hash of what was typed as e-mail: the tables keep no typed texts
// (a password typed into the wrong field, for one), and every row has the same small size.
std::string accountSubject(const std::string& accountKey) {
    return sha256Hex(accountKey);
}

// Device ids are random; the hash only gives every row the same small size.
std::string deviceSubject(const std::string& deviceId) {
    return sha256Hex(deviceId);
}

// The address comes last and holds no line feed, so the pair is read back unambiguously.
std::string knownAddressHash(const std::string& accountKey, const std::string& addressSubject) {
    return sha256Hex(accountKey + "\n" + addressSubject);
}

// 2^(failures - free) seconds once the free failures are used up, at most maxDelay.
std::int64_t delayAfter(int failures, int freeFailures, std::int64_t maxDelay) {
    if (failures < freeFailures)
        return 0;
    const int exponent = failures - freeFailures;
    if (exponent >= 62)
        return maxDelay;
    return std::min(std::int64_t{1} << exponent, maxDelay);
}

struct Counter {
    std::string scope;
    std::string subject;
    int failures = 0;
    std::int64_t windowStart = 0;
    std::int64_t lastFailureAt = 0;

    // The seconds an attempt must still wait at `now`; 0 when it may go ahead.
    std::int64_t wait(int freeFailures, std::int64_t maxDelay, std::int64_t now) const {
        const auto delay = delayAfter(failures, freeFailures, maxDelay);
        return delay == 0 ? 0 : std::clamp<std::int64_t>(lastFailureAt + delay - now, 0, delay);
    }
};

// Reads a counter (creating it empty) and, on PostgreSQL, holds its row until the transaction
// ends, so that concurrent attempts on it take turns; SQLite's write transaction already does. A
// window that has run out reads as a new one without failures.
Counter lockCounter(soci::session& sql, Backend backend, const char* scope, std::string subject, std::int64_t now,
    std::int64_t windowSeconds) {
    Counter counter{scope, std::move(subject)};
    sql << "INSERT INTO login_failures (scope, subject, failures, window_start, last_failure_at) "
           "VALUES (:scope, :subject, 0, :now, 0) ON CONFLICT (scope, subject) DO NOTHING",
        soci::use(counter.scope), soci::use(counter.subject), soci::use(now);
    const std::string lock = backend == Backend::Postgresql ? " FOR UPDATE" : "";
    sql << "SELECT failures, window_start, last_failure_at FROM login_failures "
           "WHERE scope = :scope AND subject = :subject" + lock,
        soci::use(counter.scope), soci::use(counter.subject), soci::into(counter.failures),
        soci::into(counter.windowStart), soci::into(counter.lastFailureAt);
    if (counter.windowStart <= now - windowSeconds) {
        counter.failures = 0;
        counter.windowStart = now;
    }
    return counter;
}

void countFailure(soci::session& sql, const Counter& counter, std::int64_t now) {
    const int failures = counter.failures + 1;
    sql << "UPDATE login_failures SET failures = :failures, window_start = :start, last_failure_at = :now "
           "WHERE scope = :scope AND subject = :subject",
        soci::use(failures), soci::use(counter.windowStart), soci::use(now), soci::use(counter.scope),
        soci::use(counter.subject);
}

} // namespace

LoginThrottle::LoginThrottle(Database& database, const ServiceLimits& limits, const Clock& clock)
    : m_database(database), m_limits(limits), m_clock(clock) {}

LoginThrottle::Verdict LoginThrottle::tryAttempt(const std::string& accountKey, const std::string& address,
    const std::optional<std::string>& deviceId) {
    const auto now = m_clock.nowSeconds();
    if (deviceId)
        return tryDeviceAttempt(*deviceId, now);
    const auto addressKey = addressSubject(address);
    const auto window = m_limits.failureWindowSeconds;
    bool addressReachedItsDelays = false;
    {
        auto sql = m_database.session();
        WriteTransaction transaction(*sql, m_database.backend());
        // Every transaction of the throttle takes the address before the account, so none waits on another.
        const auto byAddress = lockCounter(*sql, m_database.backend(), kAddressScope, addressKey, now, window);
        if (const auto wait = byAddress.wait(m_limits.addressFreeFailures, m_limits.maxDelaySeconds, now))
            return {wait};
        const auto byAccount =
            lockCounter(*sql, m_database.backend(), kAccountScope, accountSubject(accountKey), now, window);

        int known = 0;
        const auto hash = knownAddressHash(accountKey, addressKey);
        const std::int64_t knownSince = now - m_limits.knownAddressDays * kSecondsPerDay;
        *sql << "SELECT COUNT(*) FROM login_known_addresses WHERE account_address_hash = :hash "
                "AND last_success_at > :since",
            soci::use(hash), soci::use(knownSince), soci::into(known);
        const auto accountWait =
            known > 0 ? 0 : byAccount.wait(m_limits.accountFreeFailures, m_limits.accountMaxDelaySeconds, now);
        if (accountWait > 0)
            return {accountWait};

        countFailure(*sql, byAddress, now);
        countFailure(*sql, byAccount, now);
        transaction.commit();
        addressReachedItsDelays = byAddress.failures + 1 == m_limits.addressFreeFailures;
    }
    if (addressReachedItsDelays)
        logLine("sign-in: address \"" + escapeForLog(address) + "\" has used its "
            + std::to_string(m_limits.addressFreeFailures) + " free attempts; further ones wait");

    pruneNowAndThen(now);
    return {};
}

LoginThrottle::Verdict LoginThrottle::tryDeviceAttempt(const std::string& deviceId, std::int64_t now) {
    const auto window = m_limits.failureWindowSeconds;
    {
        auto sql = m_database.session();
        WriteTransaction transaction(*sql, m_database.backend());
        const auto byDevice =
            lockCounter(*sql, m_database.backend(), kDeviceScope, deviceSubject(deviceId), now, window);
        if (byDevice.failures >= m_limits.deviceFailures)
            return {std::max<std::int64_t>(byDevice.windowStart + window - now, 1)};
        countFailure(*sql, byDevice, now);
        transaction.commit();
    }
    pruneNowAndThen(now);
    return {};
}

void LoginThrottle::pruneNowAndThen(std::int64_t now) {
    auto last = m_lastPrune.load();
    if (now - last >= kPruneIntervalSeconds && m_lastPrune.compare_exchange_strong(last, now)) {
        try {
            prune(now);
        } catch (const std::exception& error) {
            m_lastPrune = last;  // the attempt stands; the next one tries again
            logLine("warning: pruning sign-in counters failed: " + escapeForLog(error.what()));
        }
    }
}

void LoginThrottle::succeeded(const std::string& accountKey, const std::string& address,
    const std::optional<std::string>& deviceId) {
    const auto now = m_clock.nowSeconds();
    const std::string addressScope = kAddressScope;
    const std::string accountScope = kAccountScope;
    const std::string deviceScope = kDeviceScope;
    const auto addressKey = addressSubject(address);
    const auto account = accountSubject(accountKey);
    const auto hash = knownAddressHash(accountKey, addressKey);
    auto sql = m_database.session();
    WriteTransaction transaction(*sql, m_database.backend());
    if (deviceId) {
        // The device's attempt counted against the device alone.
        const auto device = deviceSubject(*deviceId);
        *sql << "DELETE FROM login_failures WHERE scope = :scope AND subject = :subject", soci::use(deviceScope),
            soci::use(device);
    } else {
        *sql << "UPDATE login_failures SET failures = failures - 1 "
                "WHERE scope = :scope AND subject = :subject AND failures > 0",
            soci::use(addressScope), soci::use(addressKey);
        *sql << "DELETE FROM login_failures WHERE scope = :scope AND subject = :subject AND failures = 0",
            soci::use(addressScope), soci::use(addressKey);
    }
    *sql << "DELETE FROM login_failures WHERE scope = :scope AND subject = :subject", soci::use(accountScope),
        soci::use(account);
    *sql << "INSERT INTO login_known_addresses (account_address_hash, last_success_at) VALUES (:hash, :now) "
            "ON CONFLICT (account_address_hash) DO UPDATE SET last_success_at = excluded.last_success_at",
        soci::use(hash), soci::use(now);
    transaction.commit();
}

void LoginThrottle::prune(std::int64_t now) {
    const std::int64_t windowCutoff = now - m_limits.failureWindowSeconds;
    const std::int64_t knownCutoff = now - m_limits.knownAddressDays * kSecondsPerDay;
    auto sql = m_database.session();
    *sql << "DELETE FROM login_failures WHERE window_start <= :cutoff", soci::use(windowCutoff);
    *sql << "DELETE FROM login_known_addresses WHERE last_success_at <= :cutoff", soci::use(knownCutoff);
}

} // namespace kavrel::server
