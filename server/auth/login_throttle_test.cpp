/*
 * Drives LoginThrottle with scripts of sign-in attempts and compares each verdict with an expected
 * wait. A script row calls tryAttempt, reports a success where the password is right, and then
 * moves the fake clock, so waits are exact seconds. Counters and known addresses live in the
 * database shared by the cases of a test, which is why the tables are emptied between scripts.
 * Threads check that simultaneous attempts take turns, and row counts check pruning.
 */
#include "server/auth/login_throttle.h"

#include "server/db/database.h"
#include "server/db/soci.h"
#include "server/testing/fake_clock.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kavrel::server {
namespace {

// The throttle with the service's default limits, on the test's database and a clock the test moves.
class LoginThrottleTest : public testing::StoreTest {
protected:
    // `times` attempts on the account from the address, each with the right or a wrong password.
    // A '*' at the end of the account or the address stands for the attempt's number (1, 2, ...),
    // so that each attempt comes from another account or address. Every attempt must meet `wait`:
    // none when it goes ahead, else the seconds it is refused with. `device` names the device of a
    // verified device token the attempts show.
    struct Attempts {
        int times;
        const char* account;
        const char* address;
        // Matters only for an attempt that goes ahead; a refused one changes nothing even with the
        // right password.
        bool rightPassword;
        std::optional<std::int64_t> wait;
        // Seconds the clock moves once after the whole row, not after each attempt.
        std::int64_t thenAdvance = 0;
        const char* device = nullptr;
    };

    // Rows run in order and build on the counters left by earlier ones. A mismatch is reported
    // without stopping the script, so later rows may then fail as a consequence.
    void run(LoginThrottle& throttle, const std::vector<Attempts>& script) {
        for (std::size_t row = 0; row < script.size(); ++row) {
            const auto& attempts = script[row];
            for (int number = 1; number <= attempts.times; ++number) {
                const auto account = expand(attempts.account, number);
                const auto address = expand(attempts.address, number);
                const auto device = attempts.device ? std::optional<std::string>(attempts.device) : std::nullopt;
                const auto verdict = throttle.tryAttempt(account, address, device);
                EXPECT_EQ(verdict.retryAfterSeconds, attempts.wait)
                    << "row " << row << ", attempt " << number << ": " << account << " from " << address;
                // The success must name the same account, address and device as the attempt,
                // because it takes back what tryAttempt counted under them.
                if (verdict.allowed() && attempts.rightPassword)
                    throttle.succeeded(account, address, device);
            }
            m_clock.advance(attempts.thenAdvance);
        }
    }

    static std::string expand(const std::string& pattern, int number) {
        if (!pattern.ends_with('*'))
            return pattern;
        return pattern.substr(0, pattern.size() - 1) + std::to_string(number);
    }

    // A table name cannot be a bound parameter, so it is joined into the query; callers pass
    // literals.
    int count(const std::string& table) {
        int rows = 0;
        *database().session() << "SELECT COUNT(*) FROM " + table, soci::into(rows);
        return rows;
    }

    // Runs on from case to case without being reset; the expectations depend only on time passed
    // within a script.
    testing::FakeClock m_clock;
};

constexpr bool kRight = true;
constexpr bool kWrong = false;
constexpr std::nullopt_t kGoesAhead = std::nullopt;

TEST_P(LoginThrottleTest, FollowsTheRulesOfAddressesAccountsAndKnownAddresses) {
    struct Case {
        const char* name;
        std::vector<Attempts> script;
    };
    // The numbers rest on the default limits. The fifth account failure gives 2^0 = 1 second, the
    // sixth 2, the tenth 32, and the eleventh would give 64 but is capped at 60. An address gets
    // its first delay at the tenth failure; a success takes its own attempt back, so ten guesses
    // after one still go ahead. In the window case the clock moves by exactly one window, which is
    // already enough for the counter to read as new.
    const Case cases[] = {
        {"the owner signs in from a known address while others guess at the account",
            {
                {1, "mika", "198.51.100.7", kRight, kGoesAhead},
                {5, "mika", "203.0.113.*", kWrong, kGoesAhead},
                {1, "mika", "203.0.113.99", kWrong, 1},
                {1, "mika", "198.51.100.7", kWrong, kGoesAhead},
                {1, "mika", "198.51.100.7", kRight, kGoesAhead},
            }},
        {"unknown addresses wait after the account's free failures, longer each time, up to a minute",
            {
                {5, "mika", "203.0.113.*", kWrong, kGoesAhead},
                {1, "mika", "192.0.2.1", kRight, 1, 1},
                {1, "mika", "192.0.2.2", kWrong, kGoesAhead},
                {1, "mika", "192.0.2.3", kWrong, 2, 2},
                {1, "mika", "192.0.2.3", kWrong, kGoesAhead},
                {1, "mika", "192.0.2.4", kWrong, 4, 4},
                {1, "mika", "192.0.2.4", kWrong, kGoesAhead},
                {1, "mika", "192.0.2.5", kWrong, 8, 8},
                {1, "mika", "192.0.2.5", kWrong, kGoesAhead},
                {1, "mika", "192.0.2.6", kWrong, 16, 16},
                {1, "mika", "192.0.2.6", kWrong, kGoesAhead},
                {1, "mika", "192.0.2.7", kWrong, 32, 32},
                {1, "mika", "192.0.2.7", kWrong, kGoesAhead},
                {1, "mika", "192.0.2.8", kWrong, 60, 60},
                {1, "mika", "192.0.2.8", kWrong, kGoesAhead},
                // Refused attempts do not count: the wait runs on from the last failure.
                {1, "mika", "192.0.2.9", kWrong, 60, 30},
                {3, "mika", "192.0.2.9", kWrong, 30},
                // Other accounts are not held up.
                {1, "sora", "192.0.2.9", kWrong, kGoesAhead},
            }},
        {"a success clears the account's failures",
            {
                {5, "mika", "203.0.113.*", kWrong, kGoesAhead},
                {1, "mika", "192.0.2.1", kRight, 1, 1},
                {1, "mika", "192.0.2.1", kRight, kGoesAhead},
                {5, "mika", "198.51.100.*", kWrong, kGoesAhead},
                {1, "mika", "192.0.2.2", kWrong, 1},
            }},
        {"an address waits after its free failures over all accounts, also where it is known",
            {
                {1, "mika", "198.51.100.7", kRight, kGoesAhead},
                {10, "guess*", "198.51.100.7", kWrong, kGoesAhead},
                {1, "mika", "198.51.100.7", kRight, 1},
                {1, "mika", "198.51.100.8", kRight, kGoesAhead, 1},
                {1, "sora", "198.51.100.7", kWrong, kGoesAhead},
                {1, "mika", "198.51.100.7", kRight, 2},
            }},
        {"IPv6 addresses count per /64 network, mapped IPv4 addresses as IPv4",
            {
                {10, "guess*", "2001:db8:1:2::*", kWrong, kGoesAhead},
                {1, "mika", "2001:db8:1:2:ffff:ffff:ffff:ffff", kWrong, 1},
                {1, "mika", "2001:db8:1:3::1", kWrong, kGoesAhead},
                {10, "guess*", "::ffff:192.0.2.1", kWrong, kGoesAhead},
                {1, "mika", "192.0.2.1", kWrong, 1},
            }},
        {"failures count within a window of a day from the first",
            {
                {5, "mika", "203.0.113.*", kWrong, kGoesAhead},
                {1, "mika", "192.0.2.1", kWrong, 1, ServiceLimits{}.failureWindowSeconds},
                {5, "mika", "192.0.2.*", kWrong, kGoesAhead},
                {1, "mika", "192.0.2.9", kWrong, 1},
            }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        {
            // Cases reuse the same accounts and addresses, so leftover rows would shift their
            // counts. The inner scope ends this session before the throttle opens its own.
            auto sql = database().session();
            *sql << "DELETE FROM login_failures";
            *sql << "DELETE FROM login_known_addresses";
        }
        // A new throttle starts without a last prune time, so an attempt may prune. That changes
        // no verdict, since the rows it deletes are ones the throttle already disregards.
        LoginThrottle throttle(database(), ServiceLimits{}, m_clock);
        run(throttle, testCase.script);
    }
}

TEST_P(LoginThrottleTest, ADeviceOfTheAccountMeetsOnlyItsOwnCount) {
    // The waits below are correct only while the default failure window is one day.
    constexpr std::int64_t kDay = 24 * 3600;
    struct Case {
        const char* name;
        std::vector<Attempts> script;
    };
    // A refused device waits for the end of its window, not for a growing delay: ten failures at T
    // and 100 seconds later leave kDay - 100, and repeating the attempt does not change that. The
    // tablet's success leaves the phone's counter alone. In the third case, a success that took
    // back only one attempt would leave nine failures and refuse the second of the next ten. In
    // the last, device failures counted against the address would refuse the very next attempt
    // without a device.
    const Case cases[] = {
        {"a device passes the delays of the address and of the account",
            {
                {10, "guess*", "198.51.100.7", kWrong, kGoesAhead},
                {5, "mika", "203.0.113.*", kWrong, kGoesAhead},
                {1, "mika", "198.51.100.7", kRight, 1},
                {1, "mika", "198.51.100.7", kRight, kGoesAhead, 0, "phone"},
            }},
        {"a device is refused for the rest of the window after its failures; other devices go on",
            {
                {10, "mika", "192.0.2.*", kWrong, kGoesAhead, 100, "phone"},
                {2, "mika", "192.0.2.1", kRight, kDay - 100, 0, "phone"},
                {1, "mika", "192.0.2.1", kRight, kGoesAhead, kDay - 100, "tablet"},
                {1, "mika", "192.0.2.1", kRight, kGoesAhead, 0, "phone"},
            }},
        {"a device's success clears its failures",
            {
                {9, "mika", "192.0.2.1", kWrong, kGoesAhead, 0, "phone"},
                {1, "mika", "192.0.2.1", kRight, kGoesAhead, 0, "phone"},
                {10, "mika", "192.0.2.1", kWrong, kGoesAhead, 0, "phone"},
                {1, "mika", "192.0.2.1", kRight, kDay, 0, "phone"},
            }},
        {"a device's failures count neither against its address nor against the account",
            {
                {10, "mika", "192.0.2.1", kWrong, kGoesAhead, 0, "phone"},
                {5, "mika", "192.0.2.1", kWrong, kGoesAhead},
                {1, "mika", "192.0.2.1", kWrong, 1},
            }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        {
            auto sql = database().session();
            *sql << "DELETE FROM login_failures";
            *sql << "DELETE FROM login_known_addresses";
        }
        LoginThrottle throttle(database(), ServiceLimits{}, m_clock);
        run(throttle, testCase.script);
    }
}

TEST_P(LoginThrottleTest, ConcurrentAttemptsCannotSlipPastADelay) {
    LoginThrottle throttle(database(), ServiceLimits{}, m_clock);
    // Four failures leave the account exactly one attempt before its delay begins.
    run(throttle, {{4, "mika", "203.0.113.*", kWrong, kGoesAhead}});

    // The fifth failure starts the account's delay: of attempts arriving together exactly one goes ahead.
    constexpr int kAttempts = 8;
    std::atomic<int> allowed{0};
    std::vector<std::thread> threads;
    for (int attempt = 0; attempt < kAttempts; ++attempt)
        threads.emplace_back([&, attempt] {
            // Each thread has its own address, so the account's counter is the only one they
            // compete for. Whichever gets it first records the fifth failure; the others then read
            // five and must wait, as the clock stands still.
            if (throttle.tryAttempt("mika", "192.0.2." + std::to_string(attempt + 1)).allowed())
                ++allowed;
        });
    // The tally is final only once every thread has finished.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(allowed, 1);

    // Nor past a device's last allowed failure.
    run(throttle, {{9, "mika", "192.0.2.*", kWrong, kGoesAhead, 0, "phone"}});
    allowed = 0;
    // The threads must be joined before this, because destroying a joinable std::thread ends the
    // program.
    threads.clear();
    for (int attempt = 0; attempt < kAttempts; ++attempt)
        threads.emplace_back([&] {
            // Nine failures are on the phone's counter, so one thread records the tenth and the
            // rest are refused. The account's delay from the first half plays no part, since an
            // attempt with a device reads only the device's counter.
            if (throttle.tryAttempt("mika", "192.0.2.1", std::string("phone")).allowed())
                ++allowed;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(allowed, 1);
}

TEST_P(LoginThrottleTest, PruningDropsRunOutWindowsAndForgetsOldAddresses) {
    LoginThrottle throttle(database(), ServiceLimits{}, m_clock);
    run(throttle, {
                      {1, "mika", "198.51.100.7", kRight, kGoesAhead},
                      {5, "mika", "203.0.113.*", kWrong, kGoesAhead},
                  });
    // Nothing is old enough yet, so this prune must leave every row in place.
    throttle.prune(m_clock.nowSeconds());
    EXPECT_EQ(count("login_known_addresses"), 1);
    // Five address counters and one for the account; the successful sign-in before them removed
    // its own two.
    EXPECT_EQ(count("login_failures"), 6);

    // Lands exactly on the cutoff: the last success equals now minus knownAddressDays, and the
    // comparison with <= already deletes it.
    m_clock.advance(ServiceLimits{}.knownAddressDays * 24 * 3600);
    throttle.prune(m_clock.nowSeconds());
    EXPECT_EQ(count("login_known_addresses"), 0);
    EXPECT_EQ(count("login_failures"), 0);
    // The address is no longer known for the account: it waits like any other.
    run(throttle, {
                      {5, "mika", "203.0.113.*", kWrong, kGoesAhead},
                      {1, "mika", "198.51.100.7", kRight, 1},
                  });
}

KAVREL_ON_EVERY_BACKEND(LoginThrottleTest);

} // namespace
} // namespace kavrel::server
