#include "server/auth/refresh_tokens.h"
#include "server/common/crypto.h"
#include "server/common/time.h"
#include "server/db/database.h"
#include "server/db/soci.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kavrel::server {
namespace {

constexpr const char* kEmail = "mika@example.com";
constexpr const char* kPassword = "correct horse battery";
const nlohmann::json kWrongCredentials = {{"message", "E-Mail oder Passwort ist falsch"}};

class AuthTest : public testing::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        if (!IsSkipped() && !HasFailure())
            m_userId = createUser(kEmail, kPassword);
    }

    testing::HttpReply loginReply(const std::string& email, const std::string& password) {
        return post("/api/v1/auth/login", {{"email", email}, {"password", password}});
    }

    testing::HttpReply refreshReply(const std::string& refreshToken) {
        return post("/api/v1/auth/refresh", {{"refreshToken", refreshToken}});
    }

    UserId m_userId;
};

TEST_P(AuthTest, SignInAnswersATokenPairThatOpensGuardedRoutes) {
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

TEST_P(AuthTest, FailedAttemptsPerAccountAreThrottledAcrossInstances) {
    // The counters live in the database: attempts on a second instance count as well.
    int otherPort = 0;
    auto other = startAnotherService(otherPort);
    const nlohmann::json wrong = {{"email", kEmail}, {"password", "wrong"}};
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int target = attempt % 2 == 0 ? port() : otherPort;
        EXPECT_EQ(sendTo(target, "POST", "/api/v1/auth/login", wrong.dump()).status, 401);
    }

    const auto throttled = loginReply(kEmail, kPassword);
    EXPECT_EQ(throttled.status, 429);
    EXPECT_EQ(throttled.json()["message"], "Zu viele Anmeldeversuche. Bitte in einigen Minuten erneut versuchen.");

    // Another account from the same address is not affected.
    createUser("other@example.com", kPassword);
    EXPECT_EQ(loginReply("other@example.com", kPassword).status, 200);
}

TEST_P(AuthTest, SuccessfulSignInClearsTheAccountsCounter) {
    for (int attempt = 0; attempt < 4; ++attempt)
        EXPECT_EQ(loginReply(kEmail, "wrong").status, 401);
    EXPECT_EQ(loginReply(kEmail, kPassword).status, 200);
    for (int attempt = 0; attempt < 5; ++attempt)
        EXPECT_EQ(loginReply(kEmail, "wrong").status, 401) << attempt;
    EXPECT_EQ(loginReply(kEmail, kPassword).status, 429);
}

TEST_P(AuthTest, FailedAttemptsPerAddressAreThrottled) {
    for (int attempt = 0; attempt < 20; ++attempt)
        EXPECT_EQ(loginReply("guess" + std::to_string(attempt) + "@example.com", "wrong").status, 401);
    EXPECT_EQ(loginReply(kEmail, kPassword).status, 429);
}

TEST_P(AuthTest, ThrottleWindowRunsOut) {
    for (int attempt = 0; attempt < 5; ++attempt)
        EXPECT_EQ(loginReply(kEmail, "wrong").status, 401);
    {
        auto sql = service().database().session();
        const std::int64_t longAgo = nowSeconds() - 16 * 60;
        *sql << "UPDATE login_throttle SET window_start = :start", soci::use(longAgo);
    }
    EXPECT_EQ(loginReply(kEmail, kPassword).status, 200);
}

TEST_P(AuthTest, RefreshRotatesAndAReusedTokenRevokesItsFamily) {
    const auto first = login(kEmail, kPassword);
    const auto rotated = refreshReply(first.refreshToken);
    ASSERT_EQ(rotated.status, 200) << rotated.body;
    const auto second = rotated.json()["refreshToken"].get<std::string>();
    EXPECT_NE(second, first.refreshToken);
    EXPECT_EQ(get("/api/v1/users/me", rotated.json()["accessToken"]).status, 200);

    // The old token shows up again: both it and the newer one die.
    EXPECT_EQ(refreshReply(first.refreshToken).status, 401);
    const auto afterReuse = refreshReply(second);
    EXPECT_EQ(afterReuse.status, 401);
    EXPECT_EQ(afterReuse.json()["message"], "Sitzung abgelaufen. Bitte erneut anmelden.");

    // Other sign-ins of the same user are separate families and keep working.
    const auto otherSession = login(kEmail, kPassword);
    EXPECT_EQ(refreshReply(otherSession.refreshToken).status, 200);
}

TEST_P(AuthTest, ExpiredTokensAndTheFamiliesLeftWithoutAnyArePruned) {
    const auto kept = login(kEmail, kPassword);
    const auto rotated = refreshReply(kept.refreshToken);
    ASSERT_EQ(rotated.status, 200) << rotated.body;
    const auto gone = login(kEmail, kPassword);
    const auto count = [&](const char* table) {
        int rows = 0;
        *service().database().session() << std::string("SELECT COUNT(*) FROM ") + table, soci::into(rows);
        return rows;
    };
    ASSERT_EQ(count("token_families"), 2);
    ASSERT_EQ(count("refresh_tokens"), 3);
    {
        // The used first token of one sign-in and every token of the other have run out.
        auto sql = service().database().session();
        const auto hash = sha256Hex(gone.refreshToken);
        *sql << "UPDATE refresh_tokens SET expires_at = 1 WHERE used_at IS NOT NULL OR token_hash = :hash",
            soci::use(hash);
    }

    RefreshTokens(service().database(), 3600).pruneExpired(nowSeconds());
    EXPECT_EQ(count("token_families"), 1);
    EXPECT_EQ(count("refresh_tokens"), 1);
    EXPECT_EQ(refreshReply(rotated.json()["refreshToken"]).status, 200);  // the live sign-in goes on
    EXPECT_EQ(refreshReply(gone.refreshToken).status, 401);
}

TEST_P(AuthTest, ConcurrentRefreshesOfOneTokenHaveExactlyOneWinner) {
    const auto tokens = login(kEmail, kPassword);
    constexpr int kRequests = 8;
    std::atomic<int> successes{0};
    std::atomic<int> refusals{0};
    std::vector<std::thread> threads;
    for (int request = 0; request < kRequests; ++request)
        threads.emplace_back([&] {
            const auto status = refreshReply(tokens.refreshToken).status;
            if (status == 200)
                ++successes;
            else if (status == 401)
                ++refusals;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(refusals, kRequests - 1);
}

TEST_P(AuthTest, RefreshRefusesUnknownExpiredAndMalformedTokens) {
    const auto tokens = login(kEmail, kPassword);
    {
        auto sql = service().database().session();
        const std::int64_t past = nowSeconds() - 1;
        *sql << "UPDATE refresh_tokens SET expires_at = :past", soci::use(past);
    }
    EXPECT_EQ(refreshReply(tokens.refreshToken).status, 401);
    EXPECT_EQ(refreshReply("not-a-token").status, 401);
    EXPECT_EQ(refreshReply("").status, 401);
    const auto wrongType = post("/api/v1/auth/refresh", {{"refreshToken", 12}});
    EXPECT_EQ(wrongType.status, 400);
    EXPECT_EQ(wrongType.json()["message"], "Feld 'refreshToken' muss ein Text sein");
}

TEST_P(AuthTest, LogoutRevokesTheFamilyAndAcceptsUnknownTokens) {
    const auto tokens = login(kEmail, kPassword);
    const auto rotated = refreshReply(tokens.refreshToken).json()["refreshToken"].get<std::string>();

    const auto reply = post("/api/v1/auth/logout", {{"refreshToken", rotated}});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json(), nlohmann::json::object());
    EXPECT_EQ(refreshReply(rotated).status, 401);

    EXPECT_EQ(post("/api/v1/auth/logout", {{"refreshToken", "unknown"}}).status, 200);
    EXPECT_EQ(post("/api/v1/auth/logout", nlohmann::json::object()).status, 400);
}

TEST_P(AuthTest, GuardRefusesMissingExpiredTamperedAndOrphanedAccessTokens) {
    const auto tokens = login(kEmail, kPassword);
    auto tampered = tokens.accessToken;
    tampered[5] = tampered[5] == 'A' ? 'B' : 'A';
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
    EXPECT_EQ(get("/api/v1/users/me", accessTokenExpiringAt(m_userId, nowSeconds() + 60)).status, 200);
}

TEST_P(AuthTest, RoleChangesAndDeletionsTakeEffectForIssuedTokens) {
    const auto tokens = login(kEmail, kPassword);
    EXPECT_EQ(get("/api/v1/users/me", tokens.accessToken).json()["role"], "USER");
    {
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

KAVREL_ON_EVERY_BACKEND(AuthTest);

} // namespace
} // namespace kavrel::server
