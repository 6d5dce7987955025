#pragma once

// Slows down password guessing without letting anyone lock an account's owner out. The counters
// live in the database, so every instance of the service sees the same ones.
//
// - Per client address, over all accounts: past addressFreeFailures failures in the window, the
//   address waits 2^(failures - free) seconds (at most maxDelaySeconds) after its last failure.
// - Per account, for addresses not known for it: past accountFreeFailures failures in the window,
//   such addresses wait 2^(failures - free) seconds (at most accountMaxDelaySeconds) after the
//   account's last failure.
// - An address the account signed in from within knownAddressDays is known for it and waits only
//   for its own delay, so that the owner signs in while others guess at the account.
//
// - An attempt that shows a device token of the account (a device that signed in to it before) meets
//   none of these delays: it counts only against that device, which after deviceFailures failures in the
//   window is refused until the window ends. A flood from the owner's own address, or in the owner's name,
//   then keeps the owner's devices out no longer.
//
// IPv6 clients count per /64 network, the block one subscriber usually holds. A success clears the
// account's failures and takes back the attempt counted against the address (or the device).

#include "server/common/service_limits.h"
#include "server/common/time.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace kavrel::server {

class Database;

class LoginThrottle {
public:
    // The clock must outlive the throttle.
    LoginThrottle(Database& database, const ServiceLimits& limits, const Clock& clock = systemClock());

    struct Verdict {
        // Set when the attempt is refused: the seconds until the next attempt may go ahead (at least 1).
        std::optional<std::int64_t> retryAfterSeconds;

        bool allowed() const { return !retryAfterSeconds; }
    };

    // Whether an attempt on the account (its e-mail key) from the address may go ahead now. An
    // attempt that may is counted as a failure of the address and of the account before the
    // password is checked, so that concurrent attempts cannot slip past a delay; succeeded() takes
    // it back. A refused attempt is not counted.
    // `deviceId` is the device of a verified device token of this account, none for any other attempt.
    Verdict tryAttempt(const std::string& accountKey, const std::string& address,
        const std::optional<std::string>& deviceId = std::nullopt);

    // After a successful sign-in: the account's failures are cleared, the attempt no longer counts
    // against the address (or the device), and the address is known for the account from now on.
    void succeeded(const std::string& accountKey, const std::string& address,
        const std::optional<std::string>& deviceId = std::nullopt);

    // Deletes counters whose window ran out by `now` and known addresses older than
    // knownAddressDays. tryAttempt runs it at most once an hour.
    void prune(std::int64_t now);

private:
    Verdict tryDeviceAttempt(const std::string& deviceId, std::int64_t now);
    void pruneNowAndThen(std::int64_t now);

    static constexpr std::int64_t kPruneIntervalSeconds = 3600;

    Database& m_database;
    ServiceLimits m_limits;
    const Clock& m_clock;
    std::atomic<std::int64_t> m_lastPrune{0};
};

} // namespace kavrel::server
