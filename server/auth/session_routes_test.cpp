/*
 * Drives the session routes over HTTP against a running service, with a clock the tests move
 * themselves. The fixture creates one user and each signIn() opens a further sign-in for it, so a
 * test plays several devices by holding several token pairs. Whether a sign-in has ended is
 * checked from both sides: its access token on an ordinary request and its refresh token on a
 * refresh.
 */
#include "server/auth/session_routes.h"

#include "server/common/time.h"
#include "server/testing/fake_clock.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kavrel::server {
namespace {

constexpr const char* kEmail = "yuki@example.com";

class SessionRoutesTest : public testing::ServiceTest {
protected:
    void configure(ServiceConfig& config) override { config.clock = &m_clock; }

    void SetUp() override {
        ServiceTest::SetUp();
        // A skip or a fatal failure in the base SetUp() only leaves that function, so it has to be
        // asked for here before a request goes to a service that may not be running.
        if (!IsSkipped() && !HasFailure())
            createUser(kEmail, testing::kPassword);
    }

    testing::TokenPair signIn() { return login(kEmail, testing::kPassword); }

    // Signs in with the User-Agent header given as it is, or with none.
    testing::TokenPair signInFrom(const std::optional<std::string>& userAgent) {
        const auto body = nlohmann::json({{"email", kEmail}, {"password", testing::kPassword}}).dump();
        // Written as a raw request so that the header can hold bytes such as 0xFF or be left out
        // altogether.
        const auto agentLine = userAgent ? "User-Agent: " + *userAgent + "\r\n" : std::string();
        const auto reply = sendRaw("POST /api/v1/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\n" + agentLine
            + "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size())
            + "\r\nConnection: close\r\n\r\n" + body);
        EXPECT_EQ(reply.status, 200) << reply.body;
        const auto answer = reply.json();
        // EXPECT_EQ does not stop the function, so a failed login gets here too; empty tokens then
        // let the test fail on its checks instead of on a missing key.
        if (!answer.contains("accessToken"))
            return {};
        return {answer["accessToken"].get<std::string>(), answer["refreshToken"].get<std::string>()};
    }

    nlohmann::json sessions(const std::string& accessToken) {
        const auto reply = get("/api/v1/auth/sessions", accessToken);
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.json();
    }

    // The id of the asking sign-in, as its own list marks it.
    std::string currentId(const std::string& accessToken) {
        for (const auto& session : sessions(accessToken))
            if (session["current"] == true)
                return session["id"].get<std::string>();
        ADD_FAILURE() << "no session is marked current";
        return {};
    }

    // A 200 spends the token: the refresh rotates it and the new one is thrown away, so tests call
    // this last for a given refresh token.
    int refreshStatus(const std::string& refreshToken) {
        return post("/api/v1/auth/refresh", {{"refreshToken", refreshToken}}).status;
    }

    testing::FakeClock m_clock;
};

TEST_P(SessionRoutesTest, ListsTheSignInsThatGoOnWithTheAskingOneMarked) {
    const auto signedInAt = m_clock.nowSeconds();
    const auto laptop = signIn();
    auto phone = signIn();
    const auto ended = signIn();
    // Leaves laptop and phone to be listed: this sign-in is ended, and the next one belongs to
    // another user.
    ASSERT_EQ(post("/api/v1/auth/logout", {{"refreshToken", ended.refreshToken}}).status, 200);
    createUser("other@example.com", testing::kPassword);
    login("other@example.com", testing::kPassword);
    m_clock.advance(60);
    const auto refreshed = post("/api/v1/auth/refresh", {{"refreshToken", phone.refreshToken}}).json();
    phone = {refreshed["accessToken"].get<std::string>(), refreshed["refreshToken"].get<std::string>()};

    const auto listed = sessions(laptop.accessToken);
    ASSERT_EQ(listed.size(), 2u) << listed.dump();
    // The most recently used first: the phone refreshed a minute after both signed in.
    EXPECT_EQ(listed[0]["current"], false);
    EXPECT_EQ(listed[0]["createdAt"], formatIsoUtc(signedInAt));
    EXPECT_EQ(listed[0]["lastUsedAt"], formatIsoUtc(signedInAt + 60));
    EXPECT_EQ(listed[1]["current"], true);
    EXPECT_EQ(listed[1]["lastUsedAt"], formatIsoUtc(signedInAt));
    // A refresh keeps the family, so the id found with the phone's new access token is the one
    // listed.
    EXPECT_EQ(currentId(phone.accessToken), listed[0]["id"]);
}

TEST_P(SessionRoutesTest, EachSignInShowsTheDeviceAndAddressItCameFrom) {
    const auto laptop = signInFrom("Kavrel/0.3.0 (Linux x86_64)");
    signInFrom("Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:121.0) Gecko/20100101 Firefox/121.0");
    // The stray byte and the tab are dropped, and the text is cut at 200 characters: the five of
    // "Tool " and 195 of the 300 x.
    signInFrom("\xFF\tTool " + std::string(300, 'x'));
    signInFrom(std::nullopt);

    // Signed in within the same second: the newest sign-in first.
    const auto listed = sessions(laptop.accessToken);
    ASSERT_EQ(listed.size(), 4u) << listed.dump();
    // In reverse order of signing in, as equal times fall back to the higher id. The missing
    // header gives an empty device.
    const std::string devices[] = {
        "", "Tool " + std::string(195, 'x'), "Firefox · Windows", "Kavrel 0.3.0 · Linux x86_64"};
    for (std::size_t index = 0; index < listed.size(); ++index) {
        EXPECT_EQ(listed[index]["device"], devices[index]) << index;
        EXPECT_EQ(listed[index]["address"], "127.0.0.1") << index;
    }
    EXPECT_EQ(listed[3]["current"], true);
}

TEST_P(SessionRoutesTest, EndingASessionEndsItsTokensAtOnceAndOnlyTheOwnerMayEndIt) {
    const auto laptop = signIn();
    const auto phone = signIn();
    const auto phoneId = currentId(phone.accessToken);
    createUser("other@example.com", testing::kPassword);
    const auto stranger = login("other@example.com", testing::kPassword);

    const auto path = "/api/v1/auth/sessions/" + phoneId;
    const auto refused = send("DELETE", path, {}, stranger.accessToken);
    EXPECT_EQ(refused.status, 404);
    EXPECT_EQ(refused.json()["message"], kTextSessionNotFound);
    EXPECT_EQ(get("/api/v1/users/me", phone.accessToken).status, 200);

    const auto reply = send("DELETE", path, {}, laptop.accessToken);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json(), nlohmann::json::object());
    // The clock has not moved, so the access token is refused for its ended sign-in and not for
    // its age.
    EXPECT_EQ(get("/api/v1/users/me", phone.accessToken).status, 401);
    EXPECT_EQ(refreshStatus(phone.refreshToken), 401);
    EXPECT_EQ(get("/api/v1/users/me", laptop.accessToken).status, 200);
    EXPECT_EQ(sessions(laptop.accessToken).size(), 1u);

    // The first path names the sign-in just ended, which counts as not found the second time.
    for (const auto* gone : {path.c_str(), "/api/v1/auth/sessions/nope", "/api/v1/auth/sessions/0"})
        EXPECT_EQ(send("DELETE", gone, {}, laptop.accessToken).status, 404) << gone;
}

TEST_P(SessionRoutesTest, EndingTheOthersKeepsOnlyTheAskingSignIn) {
    const auto laptop = signIn();
    const testing::TokenPair others[] = {signIn(), signIn()};

    const auto reply = post("/api/v1/auth/sessions/end-others", nlohmann::json::object(), laptop.accessToken);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json(), nlohmann::json({{"ended", 2}}));
    for (const auto& other : others) {
        EXPECT_EQ(get("/api/v1/users/me", other.accessToken).status, 401);
        EXPECT_EQ(refreshStatus(other.refreshToken), 401);
    }
    EXPECT_EQ(get("/api/v1/users/me", laptop.accessToken).status, 200);
    EXPECT_EQ(refreshStatus(laptop.refreshToken), 200);
    // The access token outlives the rotation of its refresh token above, and the others are ended
    // already, so nothing is left to count.
    EXPECT_EQ(post("/api/v1/auth/sessions/end-others", nlohmann::json::object(), laptop.accessToken).json()["ended"], 0);
}

KAVREL_ON_EVERY_BACKEND(SessionRoutesTest);

} // namespace
} // namespace kavrel::server
