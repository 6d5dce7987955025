/*
 * Exercises sign-in, refresh, sign-out and the access token guard by sending HTTP requests to a
 * running service. Each test begins with one account and a fake clock, so delays, windows and
 * grace times are stepped over by advancing that clock instead of waiting. Where a test must see
 * or bend stored state, it goes straight to the tables with SQL. Some tests start a second
 * instance on the same database to show that throttle counters, token families and ended sign-ins
 * are shared.
 */
#include "server/auth/ended_sign_ins.h"
#include "server/auth/refresh_tokens.h"
#include "server/common/crypto.h"
#include "server/common/time.h"
#include "server/db/database.h"
#include "server/db/soci.h"
#include "server/testing/fake_clock.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace kavrel::server {
namespace {

constexpr const char* kEmail = "mika@example.com";
constexpr const char* kPassword = "correct horse battery";
// Compared as a whole body, so a refusal that gained an extra field telling the cases apart would
// fail the test too.
const nlohmann::json kWrongCredentials = {{"message", "E-Mail oder Passwort ist falsch"}};

class AuthTest : public testing::ServiceTest {
protected:
    // The service gets a pointer to the fixture's own clock, so an m_clock.advance() in a test is
    // what the service sees as time passing.
    void configure(ServiceConfig& config) override { config.clock = &m_clock; }
    PasswordCost passwordCost() const override { return PasswordCost::Interactive; }

    // A skip or a fatal failure in the base set-up returns only from that function, not from this
    // one. Without the check createUser() would run against a service that may not be there.
    void SetUp() override {
        ServiceTest::SetUp();
        if (!IsSkipped() && !HasFailure())
            m_userId = createUser(kEmail, kPassword);
    }

    testing::HttpReply loginReply(const std::string& email, const std::string& password) {
        return post("/api/v1/auth/login", {{"email", email}, {"password", password}});
    }

    // The token is JSON rather than a string so that a test can also send a value of the wrong
    // type.
    testing::HttpReply loginWithDevice(
        const std::string& email, const std::string& password, const nlohmann::json& token) {
        return post("/api/v1/auth/login", {{"email", email}, {"password", password}, {"deviceToken", token}});
    }

    testing::HttpReply refreshReply(const std::string& refreshToken) {
        return post("/api/v1/auth/refresh", {{"refreshToken", refreshToken}});
    }

    // The status /users/me answers the access token on the instance at `port`.
    int meStatus(int port, const std::string& accessToken) {
        return sendTo(port, "GET", "/api/v1/users/me", {}, accessToken).status;
    }

    // A table name cannot be bound as a parameter, so it is joined into the statement; callers
    // pass literals.
    int count(const std::string& table) {
        int rows = 0;
        *service().database().session() << "SELECT COUNT(*) FROM " + table, soci::into(rows);
        return rows;
    }

    testing::FakeClock m_clock;
    UserId m_userId;
};

TEST_P(AuthTest, SignInAnswersATokenPairThatOpensGuardedRoutes) {
    // Other capitals than in kEmail: the account must be found whatever the case of the address.
    const auto reply = loginReply("Mika@Example.COM", kPassword);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto body = reply.json();
    ASSERT_TRUE(body["accessToken"].is_string());
    ASSERT_TRUE(body["refreshToken"].is_string());
    EXPECT_NE(body["accessToken"], body["refreshToken"]);

    const auto me = get("/api/v1/users/me", body["accessToken"]);
    EXPECT_EQ(me.status, 200);
    EXPECT_EQ(me.json()["id"], m_userId.text());
}

TEST_P(AuthTest, WrongPasswordAndUnknownAccountGetTheSameRefusal) {
    // The second case shows that a password is not trimmed, the third that an empty one is a wrong
    // password and not a malformed request, the last that an unknown account is not told apart.
    // Three failures on one account and four from one address stay below the five and ten at which
    // the tests further down meet a delay, so no 429 gets in the way.
    const std::pair<std::string, std::string> attempts[] = {
        {kEmail, "wrong password"},
        {kEmail, std::string(" ") + kPassword},
        {kEmail, ""},
        {"nobody@example.com", kPassword},
    };
    for (const auto& [email, password] : attempts) {
        const auto reply = loginReply(email, password);
        EXPECT_EQ(reply.status, 401) << email << " / " << password;
        EXPECT_EQ(reply.json(), kWrongCredentials);
    }
}

TEST_P(AuthTest, FailedAttemptsDelayTheAccountAcrossInstancesAndSayHowLong) {
    // The counters live in the database: attempts on a second instance count as well.
    int otherPort = 0;
    auto other = startAnotherService(otherPort);
    const nlohmann::json wrong = {{"email", kEmail}, {"password", "wrong"}};
    // Attempts 0, 2 and 4 go to the first instance, 1 and 3 to the second. Neither sees five by
    // itself, so the 429 that follows proves that the count is shared.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int target = attempt % 2 == 0 ? port() : otherPort;
        EXPECT_EQ(sendTo(target, "POST", "/api/v1/auth/login", wrong.dump()).status, 401);
    }

    // This address never signed in to the account, so it waits for the account's delay.
    const auto throttled = loginReply(kEmail, kPassword);
    EXPECT_EQ(throttled.status, 429);
    // The right password is refused as well, so the delay is decided before the password counts.
    // One second also takes the singular "Sekunde".
    EXPECT_EQ(throttled.json()["message"], "Zu viele Anmeldeversuche. Bitte in 1 Sekunde erneut versuchen.");
    EXPECT_EQ(throttled.header("Retry-After"), "1");

    // Another account from the same address is not affected.
    createUser("other@example.com", kPassword);
    EXPECT_EQ(loginReply("other@example.com", kPassword).status, 200);

    m_clock.advance(1);
    EXPECT_EQ(loginReply(kEmail, kPassword).status, 200);
}

TEST_P(AuthTest, TwoInstancesOnOneDatabaseServeOneSession) {
    // Signed in on one instance; the access token opens the other, the refresh happens there,
    // and a retry of that refresh on the first instance answers the same successor.
    int otherPort = 0;
    auto other = startAnotherService(otherPort);
    const auto signedIn = loginReply(kEmail, kPassword).json();
    ASSERT_TRUE(signedIn["refreshToken"].is_string());
    EXPECT_EQ(sendTo(otherPort, "GET", "/api/v1/users/me", {}, signedIn["accessToken"]).status, 200);

    // The clock stands still, so the second use of this token falls within the grace time. The
    // first instance did not make the successor and can answer the same one only from what both
    // instances share.
    const nlohmann::json refreshBody = {{"refreshToken", signedIn["refreshToken"]}};
    const auto refreshed = sendTo(otherPort, "POST", "/api/v1/auth/refresh", refreshBody.dump());
    ASSERT_EQ(refreshed.status, 200) << refreshed.body;
    const auto retried = refreshReply(signedIn["refreshToken"]);
    ASSERT_EQ(retried.status, 200) << retried.body;
    EXPECT_EQ(retried.json()["refreshToken"], refreshed.json()["refreshToken"]);
    EXPECT_EQ(get("/api/v1/users/me", retried.json()["accessToken"]).status, 200);
}

TEST_P(AuthTest, AnAddressTheAccountSignedInFromSkipsTheAccountsDelay) {
    // Four failures are one short of the account's delay, so the sign-in after them goes through
    // and makes this address one the account has signed in from.
    for (int attempt = 0; attempt < 4; ++attempt)
        EXPECT_EQ(loginReply(kEmail, "wrong").status, 401);
    EXPECT_EQ(loginReply(kEmail, kPassword).status, 200);
    // With the four before, this address has nine failures, one short of the ten that would delay
    // the address itself. Only the account's delay could show up here, and it must not.
    for (int attempt = 0; attempt < 5; ++attempt)
        EXPECT_EQ(loginReply(kEmail, "wrong").status, 401) << attempt;
    // Five failures on the account, but from the address its owner uses.
    EXPECT_EQ(loginReply(kEmail, kPassword).status, 200);
}

TEST_P(AuthTest, FailedAttemptsPerAddressAreDelayedOverAllAccounts) {
    // Each guess names another account, so none gets more than one failure and only the count of
    // the address reaches ten. The account tried next has no failures of its own and is still held
    // up.
    for (int attempt = 0; attempt < 10; ++attempt)
        EXPECT_EQ(loginReply("guess" + std::to_string(attempt) + "@example.com", "wrong").status, 401);
    const auto throttled = loginReply(kEmail, kPassword);
    EXPECT_EQ(throttled.status, 429);
    EXPECT_EQ(throttled.header("Retry-After"), "1");
    m_clock.advance(1);
    EXPECT_EQ(loginReply(kEmail, kPassword).status, 200);
}

TEST_P(AuthTest, ASignInAnswersADeviceTokenThatPassesTheDelaysOthersBuildUp) {
    createUser("other@example.com", kPassword);
    // A genuine token, but for the other account; the cases below use it to show that a token
    // helps only the account it names.
    const auto otherDevice = loginReply("other@example.com", kPassword).json()["deviceToken"];
    const auto signedIn = loginReply(kEmail, kPassword);
    ASSERT_EQ(signedIn.status, 200);
    const auto device = signedIn.json()["deviceToken"];
    ASSERT_TRUE(device.is_string());
    ASSERT_TRUE(otherDevice.is_string());
    EXPECT_NE(device, otherDevice);
    // Each sign-in without a device token is a new device.
    EXPECT_NE(loginReply(kEmail, kPassword).json()["deviceToken"], device);

    // Guesses from the owner's own address hold the address up.
    for (int attempt = 0; attempt < 10; ++attempt)
        EXPECT_EQ(loginReply(kEmail, "wrong").status, 401) << attempt;
    // Changes the fifth character after the dot, which lies in the signature, and leaves the
    // payload as it was. 'A' becomes 'B' and any other character becomes 'A', so the text is
    // certain to differ. The last character would be a poor choice: the 43rd of a 32-byte
    // signature carries only four bits, so a change there can leave the decoded bytes equal.
    std::string forged = device;
    auto& changed = forged[forged.find('.') + 5];
    changed = changed == 'A' ? 'B' : 'A';
    struct Case {
        const char* name;
        // Null means that the field is left out of the request, not that a null is sent.
        nlohmann::json token;
        std::string password;
        int status;
    };
    // All cases run while the address is held up, as the clock is not moved. The right password
    // with 429 shows that a token that does not count leaves the caller in the address's delay,
    // and the 400 that the field's type is checked before the throttle answers. The wrong password
    // stands before the right one on purpose: a single failure of the device does not hold up its
    // next sign-in.
    const Case cases[] = {
        {"no device token", nullptr, kPassword, 429},
        {"another account's device token", otherDevice, kPassword, 429},
        {"a forged device token", forged, kPassword, 429},
        {"no text", 17, kPassword, 400},
        {"the account's device token and a wrong password", device, "wrong", 401},
        {"the account's device token", device, kPassword, 200},
    };
    for (const auto& testCase : cases) {
        const auto reply = testCase.token.is_null() ? loginReply(kEmail, testCase.password)
                                                    : loginWithDevice(kEmail, testCase.password, testCase.token);
        EXPECT_EQ(reply.status, testCase.status) << testCase.name << ": " << reply.body;
    }
    // The device keeps its token.
    const auto again = loginWithDevice(kEmail, kPassword, device);
    ASSERT_EQ(again.status, 200);
    EXPECT_EQ(again.json()["deviceToken"], device);
    EXPECT_TRUE(again.json()["accessToken"].is_string());
}

TEST_P(AuthTest, ADeviceTokenIsRefusedForTheRestOfTheWindowAfterItsFailures) {
    const auto device = loginReply(kEmail, kPassword).json()["deviceToken"];
    ASSERT_TRUE(device.is_string());
    // ServiceLimits{} gives the default limits, so the test follows when a default changes. A
    // fixture that set other limits in configure() would have to compare against those instead.
    for (int attempt = 0; attempt < ServiceLimits{}.deviceFailures; ++attempt)
        EXPECT_EQ(loginWithDevice(kEmail, "wrong", device).status, 401) << attempt;
    m_clock.advance(60);
    const auto locked = loginWithDevice(kEmail, kPassword, device);
    EXPECT_EQ(locked.status, 429);
    // Unlike the one-second delays above, this lock lasts until the window ends. All failures fell
    // at the same clock time, so after 60 seconds the rest of the window is its length less 60.
    EXPECT_EQ(locked.header("Retry-After"), std::to_string(ServiceLimits{}.failureWindowSeconds - 60));
    // The device's failures held up neither the address nor the account.
    EXPECT_EQ(loginReply(kEmail, kPassword).status, 200);
    // A full window on top of the 60 seconds already passed, so the device's failures have
    // certainly run out.
    m_clock.advance(ServiceLimits{}.failureWindowSeconds);
    EXPECT_EQ(loginWithDevice(kEmail, kPassword, device).status, 200);
}

TEST_P(AuthTest, ThrottleWindowRunsOut) {
    // Attempts 0 to 4 are answered 401 and the sixth, attempt 5, gets 429. This address has not
    // signed in to the account before, otherwise the account's delay would not apply to it.
    for (int attempt = 0; attempt < 6; ++attempt)
        EXPECT_EQ(loginReply(kEmail, "wrong").status, attempt < 5 ? 401 : 429) << attempt;
    // In a new window the earlier failures count no more: five go ahead at once again.
    m_clock.advance(ServiceLimits{}.failureWindowSeconds);
    for (int attempt = 0; attempt < 6; ++attempt)
        EXPECT_EQ(loginReply(kEmail, "wrong").status, attempt < 5 ? 401 : 429) << attempt;
}

TEST_P(AuthTest, RefreshRotatesAndATokenReusedAfterTheGraceTimeRevokesItsFamily) {
    const auto first = login(kEmail, kPassword);
    const auto rotated = refreshReply(first.refreshToken);
    ASSERT_EQ(rotated.status, 200) << rotated.body;
    const auto second = rotated.json()["refreshToken"].get<std::string>();
    EXPECT_NE(second, first.refreshToken);
    EXPECT_EQ(get("/api/v1/users/me", rotated.json()["accessToken"]).status, 200);

    // The old token shows up again later than any retry would: both it and the newer one die.
    m_clock.advance(ServiceLimits{}.refreshGraceSeconds + 1);
    // The order matters: presenting the used token is what revokes the family. The newer token was
    // never used and is refused below only because of this request.
    EXPECT_EQ(refreshReply(first.refreshToken).status, 401);
    const auto afterReuse = refreshReply(second);
    EXPECT_EQ(afterReuse.status, 401);
    EXPECT_EQ(afterReuse.json()["message"], "Sitzung abgelaufen. Bitte erneut anmelden.");

    // Other sign-ins of the same user are separate families and keep working.
    const auto otherSession = login(kEmail, kPassword);
    EXPECT_EQ(refreshReply(otherSession.refreshToken).status, 200);
}

TEST_P(AuthTest, AUsedTokenPresentedAgainIsARetryOnlyWithinGraceAndBeforeItsSuccessorIsUsed) {
    const std::int64_t grace = ServiceLimits{}.refreshGraceSeconds;
    // One replay of a used token: how long after its first use it comes, whether its successor was
    // used by then, and whether it must pass as a retry.
    struct Case {
        const char* name;
        std::int64_t secondsBeforeReplay;
        bool successorRotatedBefore;
        bool isRetry;
    };
    // The end of the grace time still counts as within it, and one second more does not. In the
    // last case no time passes at all: a successor that was used had reached the client, so the
    // old token is no retry of a lost answer.
    const Case cases[] = {
        {"at once", 0, false, true},
        {"at the end of the grace time", grace, false, true},
        {"after the grace time", grace + 1, false, false},
        {"after the successor was rotated", 0, true, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each case signs in anew, because the cases that are no retry revoke the family they work
        // on.
        const auto first = login(kEmail, kPassword).refreshToken;
        const auto successor = refreshReply(first).json()["refreshToken"].get<std::string>();
        if (testCase.successorRotatedBefore) {
            ASSERT_EQ(refreshReply(successor).status, 200);
        }
        m_clock.advance(testCase.secondsBeforeReplay);

        const auto replay = refreshReply(first);
        if (!testCase.isRetry) {
            EXPECT_EQ(replay.status, 401);
            EXPECT_EQ(refreshReply(successor).status, 401);  // the family is revoked
            continue;
        }
        ASSERT_EQ(replay.status, 200) << replay.body;
        EXPECT_EQ(replay.json()["refreshToken"], successor);
        EXPECT_EQ(get("/api/v1/users/me", replay.json()["accessToken"]).status, 200);
        // Both copies of the successor are one token: it rotates once, into one next token.
        const auto next = refreshReply(successor);
        ASSERT_EQ(next.status, 200);
        // The successor is now a used token itself and is presented again within its own grace
        // time, so it answers the next token once more instead of branching the family.
        EXPECT_EQ(refreshReply(successor).json()["refreshToken"], next.json()["refreshToken"]);
        // The grace time limits only tokens that were used: the latest one, not yet used, still
        // rotates after it.
        m_clock.advance(grace + 1);
        EXPECT_EQ(refreshReply(next.json()["refreshToken"]).status, 200);
    }
}

TEST_P(AuthTest, TokensAreStoredOnlyAsHashesAlsoTheSuccessorARetryAnswers) {
    const auto first = login(kEmail, kPassword).refreshToken;
    const auto successor = refreshReply(first).json()["refreshToken"].get<std::string>();
    auto sql = service().database().session();
    std::string storedSuccessor;
    // The row is found by the hash the test computes itself, which already shows that the first
    // token is stored as its SHA-256 in hex.
    const auto firstHash = sha256Hex(first);
    *sql << "SELECT successor_hash FROM refresh_tokens WHERE token_hash = :hash", soci::use(firstHash),
        soci::into(storedSuccessor);
    EXPECT_EQ(storedSuccessor, sha256Hex(successor));
    // Searches both columns for both clear tokens. The values are bound by position, so each token
    // is passed twice, once for each IN list.
    int clearTexts = 0;
    *sql << "SELECT COUNT(*) FROM refresh_tokens WHERE token_hash IN (:first, :successor) "
            "OR successor_hash IN (:first2, :successor2)",
        soci::use(first), soci::use(successor), soci::use(first), soci::use(successor), soci::into(clearTexts);
    EXPECT_EQ(clearTexts, 0);
}

TEST_P(AuthTest, ExpiredTokensAndTheFamiliesLeftWithoutAnyArePruned) {
    const auto kept = login(kEmail, kPassword);
    const auto rotated = refreshReply(kept.refreshToken);
    ASSERT_EQ(rotated.status, 200) << rotated.body;
    const auto gone = login(kEmail, kPassword);
    ASSERT_EQ(count("token_families"), 2);
    // Two tokens of the rotated sign-in, the used first one and its successor, and one of the
    // other sign-in.
    ASSERT_EQ(count("refresh_tokens"), 3);
    {
        // The used first token of one sign-in and every token of the other have run out.
        auto sql = service().database().session();
        const auto hash = sha256Hex(gone.refreshToken);
        *sql << "UPDATE refresh_tokens SET expires_at = 1 WHERE used_at IS NOT NULL OR token_hash = :hash",
            soci::use(hash);
    }

    // Pruning is called directly on an object of the test's own over the same database, so it
    // happens exactly here. The object takes `ended` as an argument, which is why that is made
    // first.
    EndedSignIns ended(service().database(), 900, m_clock);
    RefreshTokens(service().database(), std::string(32, 'k'), 3600, 10, ended).pruneExpired(m_clock.nowSeconds());
    // The sign-in whose only token expired loses its family with it. The rotated one keeps its
    // family, because one of its two tokens is still valid.
    EXPECT_EQ(count("token_families"), 1);
    EXPECT_EQ(count("refresh_tokens"), 1);
    EXPECT_EQ(refreshReply(rotated.json()["refreshToken"]).status, 200);  // the live sign-in goes on
    EXPECT_EQ(refreshReply(gone.refreshToken).status, 401);
}

TEST_P(AuthTest, ConcurrentRefreshesOfOneTokenAllAnswerItsOneSuccessor) {
    const auto tokens = login(kEmail, kPassword);
    constexpr int kRequests = 8;
    // Sized before the threads start and not resized while they run: each thread writes only its
    // own element, so no lock is needed.
    std::vector<std::string> answered(kRequests);
    std::vector<std::thread> threads;
    for (int request = 0; request < kRequests; ++request)
        threads.emplace_back([&, request] {
            const auto reply = refreshReply(tokens.refreshToken);
            // A refused request leaves its element empty, which the comparison after the join
            // reports.
            if (reply.status == 200)
                answered[static_cast<std::size_t>(request)] = reply.json()["refreshToken"].get<std::string>();
        });
    for (auto& thread : threads)
        thread.join();
    // Without this check eight refused requests would compare equal, all empty, and the loop below
    // would pass.
    ASSERT_FALSE(answered.front().empty());
    for (const auto& token : answered)
        EXPECT_EQ(token, answered.front());
    // The first token and one successor. A race that let two requests rotate the token would leave
    // three rows or more.
    EXPECT_EQ(count("refresh_tokens"), 2);  // no second branch of the family
}

TEST_P(AuthTest, RefreshRefusesUnknownExpiredAndMalformedTokens) {
    const auto tokens = login(kEmail, kPassword);
    {
        auto sql = service().database().session();
        const std::int64_t past = m_clock.nowSeconds() - 1;
        *sql << "UPDATE refresh_tokens SET expires_at = :past", soci::use(past);
    }
    EXPECT_EQ(refreshReply(tokens.refreshToken).status, 401);
    // Text that is no token is refused like an expired one, with 401. Only a field of the wrong
    // type is a malformed request, with 400.
    EXPECT_EQ(refreshReply("not-a-token").status, 401);
    EXPECT_EQ(refreshReply("").status, 401);
    const auto wrongType = post("/api/v1/auth/refresh", {{"refreshToken", 12}});
    EXPECT_EQ(wrongType.status, 400);
    EXPECT_EQ(wrongType.json()["message"], "Feld 'refreshToken' muss ein Text sein");
}

TEST_P(AuthTest, LogoutRevokesTheFamilyAndAcceptsUnknownTokens) {
    const auto tokens = login(kEmail, kPassword);
    // Signs out with the successor, the token a client holds after a refresh, rather than the one
    // from the sign-in.
    const auto rotated = refreshReply(tokens.refreshToken).json()["refreshToken"].get<std::string>();

    const auto reply = post("/api/v1/auth/logout", {{"refreshToken", rotated}});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json(), nlohmann::json::object());
    EXPECT_EQ(refreshReply(rotated).status, 401);

    // A token the service does not know still answers 200, so a client can sign out whatever state
    // its token is in. Only a body without the field is refused.
    EXPECT_EQ(post("/api/v1/auth/logout", {{"refreshToken", "unknown"}}).status, 200);
    EXPECT_EQ(post("/api/v1/auth/logout", nlohmann::json::object()).status, 400);
}

TEST_P(AuthTest, GuardRefusesMissingExpiredTamperedAndOrphanedAccessTokens) {
    const auto tokens = login(kEmail, kPassword);
    auto tampered = tokens.accessToken;
    // Picks a replacement that cannot equal the character it replaces, so the token is changed on
    // every run.
    tampered[5] = tampered[5] == 'A' ? 'B' : 'A';
    // The first case has a text of its own; the others share one, whether the token is expired,
    // changed, of the wrong kind or names an account that does not exist. The last is well-formed
    // and not expired, so only the look-up of its user can refuse it.
    const std::pair<std::string, std::string> cases[] = {
        {"", "Nicht angemeldet"},
        {accessTokenExpiringAt(m_userId, nowSeconds() - 1), "Sitzung abgelaufen. Bitte erneut anmelden."},
        {tampered, "Sitzung abgelaufen. Bitte erneut anmelden."},
        {tokens.refreshToken, "Sitzung abgelaufen. Bitte erneut anmelden."},
        {accessTokenExpiringAt(UserId{m_userId.value() + 1000}, nowSeconds() + 600), "Sitzung abgelaufen. Bitte erneut anmelden."},
    };
    for (const auto& [token, message] : cases) {
        const auto reply = get("/api/v1/users/me", token);
        EXPECT_EQ(reply.status, 401) << token;
        EXPECT_EQ(reply.json()["message"], message) << token;
    }
    // The counterpart of the refusals: a token from the same helper with an existing user and a
    // later expiry opens the route, so the cases above fail for their expiry or their user and not
    // for how the helper builds them.
    EXPECT_EQ(get("/api/v1/users/me", accessTokenExpiringAt(m_userId, nowSeconds() + 60)).status, 200);
}

TEST_P(AuthTest, RoleChangesAndDeletionsTakeEffectForIssuedTokens) {
    const auto tokens = login(kEmail, kPassword);
    EXPECT_EQ(get("/api/v1/users/me", tokens.accessToken).json()["role"], "USER");
    {
        // The row is changed behind the service's back while the access token stays the same. The
        // new role in the next answer therefore comes from the database and not from the token.
        auto sql = service().database().session();
        *sql << "UPDATE users SET role = 'ADMIN' WHERE id = :id", soci::use(m_userId);
    }
    EXPECT_EQ(get("/api/v1/users/me", tokens.accessToken).json()["role"], "ADMIN");
    {
        auto sql = service().database().session();
        *sql << "DELETE FROM users WHERE id = :id", soci::use(m_userId);
    }
    EXPECT_EQ(get("/api/v1/users/me", tokens.accessToken).status, 401);
    EXPECT_EQ(refreshReply(tokens.refreshToken).status, 401);
}

TEST_P(AuthTest, TokenAnswersAreKeptByNoCache) {
    const auto signedIn = loginReply(kEmail, kPassword);
    ASSERT_EQ(signedIn.status, 200);
    const auto refreshed = refreshReply(signedIn.json()["refreshToken"]);
    ASSERT_EQ(refreshed.status, 200);
    for (const auto* reply : {&signedIn, &refreshed})
        EXPECT_EQ(reply->header("Cache-Control"), "no-store");
}

TEST_P(AuthTest, AnEndedSignInsAccessTokensAreRefusedAtOnceWhileTheUsersOtherSignInGoesOn) {
    struct Case {
        const char* name;
        // Ends the sign-in `ended` while `other`, another sign-in of the same user, stays. Answers the
        // access tokens the ended sign-in was given besides its first one.
        std::function<std::vector<std::string>(const testing::TokenPair& ended, const testing::TokenPair& other)> end;
    };
    // Shared by the cases and captured by reference: the second case changes the account's
    // password, and the sign-ins of the third need the new one.
    std::string password = kPassword;
    const Case cases[] = {
        {"sign-out",
            [&](const testing::TokenPair& ended, const testing::TokenPair&) {
                EXPECT_EQ(post("/api/v1/auth/logout", {{"refreshToken", ended.refreshToken}}).status, 200);
                return std::vector<std::string>{};
            }},
        {"password change on the other sign-in",
            [&](const testing::TokenPair&, const testing::TokenPair& other) {
                const std::string changed = "ein neues Passwort";
                const nlohmann::json body = {{"currentPassword", password}, {"newPassword", changed}};
                EXPECT_EQ(patch("/api/v1/users/me/password", body, other.accessToken).status, 200);
                password = changed;
                return std::vector<std::string>{};
            }},
        {"a used refresh token that came back",
            [&](const testing::TokenPair& ended, const testing::TokenPair&) {
                // The rotation gave the same sign-in a second access token. It is returned so that
                // the loop checks it too, as ending a sign-in must reach every access token it was
                // given.
                const auto rotated = refreshReply(ended.refreshToken).json();
                m_clock.advance(ServiceLimits{}.refreshGraceSeconds + 1);
                // The replay comes one second after the grace time, so it revokes the family; the
                // 401 here is the event that ends the sign-in.
                EXPECT_EQ(refreshReply(ended.refreshToken).status, 401);
                return std::vector{rotated["accessToken"].get<std::string>()};
            }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto ended = login(kEmail, password);
        const auto other = login(kEmail, password);
        // Shows that the token worked until now, so the refusal further down comes from the
        // sign-in's end.
        ASSERT_EQ(meStatus(port(), ended.accessToken), 200);
        auto refused = testCase.end(ended, other);
        refused.push_back(ended.accessToken);
        for (const auto& token : refused) {
            const auto reply = get("/api/v1/users/me", token);
            EXPECT_EQ(reply.status, 401);
            EXPECT_EQ(reply.json()["message"], "Sitzung abgelaufen. Bitte erneut anmelden.");
        }
        EXPECT_EQ(meStatus(port(), other.accessToken), 200);
    }
}

TEST_P(AuthTest, ASignOutOnOneInstanceRefusesTheAccessTokenOnAnotherWithinAboutASecond) {
    int otherPort = 0;
    auto other = startAnotherService(otherPort);
    const auto ended = login(kEmail, kPassword);
    const auto goesOn = login(kEmail, kPassword);
    // The other instance has accepted this token before the sign-out, so it must change its answer
    // while running.
    ASSERT_EQ(meStatus(otherPort, ended.accessToken), 200);

    ASSERT_EQ(post("/api/v1/auth/logout", {{"refreshToken", ended.refreshToken}}).status, 200);
    // The other instance learns of it at its next read of the database; the deadline only ends a
    // test that would otherwise wait forever.
    const auto interval = ServiceConfig{}.endedSignInsReadInterval;
    // Measured in real time, since the loop really sleeps between its requests. It asks about 20
    // times per interval and gives up after 30 intervals.
    const auto deadline = std::chrono::steady_clock::now() + 30 * interval;
    int status = meStatus(otherPort, ended.accessToken);
    while (status == 200 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(interval / 20);
        status = meStatus(otherPort, ended.accessToken);
    }
    EXPECT_EQ(status, 401);
    // The same user's other sign-in still works there: what is refused is the one sign-in and not
    // the user.
    EXPECT_EQ(meStatus(otherPort, goesOn.accessToken), 200);
}

TEST_P(AuthTest, AnInstanceStartedAfterASignOutRefusesItsAccessTokenFromTheStart) {
    const auto ended = login(kEmail, kPassword);
    const auto goesOn = login(kEmail, kPassword);
    ASSERT_EQ(post("/api/v1/auth/logout", {{"refreshToken", ended.refreshToken}}).status, 200);

    int otherPort = 0;
    auto other = startAnotherService(otherPort);
    // Asked once, without the polling of the test above: a new instance must know the ended
    // sign-ins before it answers its first request.
    EXPECT_EQ(meStatus(otherPort, ended.accessToken), 401);
    EXPECT_EQ(meStatus(otherPort, goesOn.accessToken), 200);
}

// TEST_P only defines the test bodies; they run for the parameters given to the suite here, so
// each test above runs once per backend.
KAVREL_ON_EVERY_BACKEND(AuthTest);

} // namespace
} // namespace kavrel::server
