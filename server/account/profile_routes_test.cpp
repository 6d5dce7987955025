/*
 * Sends HTTP requests to a service and checks the status, the message and what later requests
 * show. SetUp creates one user, signs in and keeps the token pair that the patch helpers send. The
 * service runs on the test's own clock, so a throttle delay is passed by advancing it instead of
 * waiting. Avatar records are written straight into the database, which spares the tests a real
 * upload. A second fixture lowers the throttle's limits and is otherwise the same.
 */
#include "server/account/profile_routes.h"
#include "server/auth/auth_routes.h"
#include "server/db/database.h"
#include "server/db/soci.h"
#include "server/testing/fake_clock.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

namespace kavrel::server {
namespace {

constexpr const char* kRinEmail = "rin@example.com";

// `count` is the number of repetitions, not bytes: repeated("ä", 50) is 100 bytes of UTF-8 but 50
// characters, which tells a limit in characters from one in bytes.
std::string repeated(std::string_view text, int count) {
    std::string result;
    for (int index = 0; index < count; ++index)
        result += text;
    return result;
}

class ProfileRoutesTest : public testing::ServiceTest {
protected:
    void configure(ServiceConfig& config) override { config.clock = &m_clock; }

    void SetUp() override {
        ServiceTest::SetUp();
        // A skip or fatal failure inside the base SetUp returns only from that function, so
        // without this check the lines below would go on without a working service.
        if (IsSkipped() || HasFailure())
            return;
        // The user name differs from the display name the tests set later, so an answer that mixed
        // up the two would be noticed.
        m_userId = createUser(kRinEmail, testing::kPassword, UserRole::User, "rin");
        m_tokens = login(kRinEmail, testing::kPassword);
    }

    testing::HttpReply patchProfile(const nlohmann::json& body) {
        return patch("/api/v1/users/me/profile", body, m_tokens.accessToken);
    }

    // The access token is read at each call, so a test that stores refreshed tokens in m_tokens
    // sends the new one from then on.
    testing::HttpReply patchPassword(const std::string& current, const std::string& next) {
        return patch("/api/v1/users/me/password", {{"currentPassword", current}, {"newPassword", next}},
            m_tokens.accessToken);
    }

    // A separate GET, so the checks see what was stored and not merely what the PATCH answered.
    nlohmann::json profile() { return get("/api/v1/users/me", m_tokens.accessToken).json()["profile"]; }

    // An avatar upload on record for `owner`, as POST /uploads/avatars leaves one (the sweep of unshown
    // avatars leaves it alone for a day).
    void recordAvatar(UserId owner, const std::string& path) {
        // One time serves as both creation and check time. Only the record is written, no image
        // file.
        const auto now = m_clock.nowSeconds();
        *service().database().session() << "INSERT INTO avatar_uploads (path, user_id, created_at, checked_at) "
                                            "VALUES (:path, :user, :now, :checked)",
            soci::use(path), soci::use(owner), soci::use(now), soci::use(now);
    }

    testing::FakeClock m_clock;
    UserId m_userId;
    testing::TokenPair m_tokens;
};

TEST_P(ProfileRoutesTest, ChangesOnlyTheFieldsSentAndAnswersTheCurrentUser) {
    // Both texts carry blanks at their ends, among them an ideographic space, while the space
    // inside "Rin T." has to survive.
    auto reply = patchProfile({{"displayName", "  Rin T. \t"}, {"bio", "\u3000Hallo\n"}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json()["username"], "rin");
    // Compares the whole profile, so a field that was not sent but changed anyway fails here too.
    EXPECT_EQ(reply.json()["profile"], nlohmann::json::parse(R"({"displayName": "Rin T.", "bio": "Hallo",
        "isPublic": false, "avatarUrl": "", "level": 1, "xp": 0})"));

    // Sends neither name nor bio; both must keep the values of the first request.
    reply = patchProfile({{"isPublic", true}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json()["profile"]["isPublic"], true);
    EXPECT_EQ(reply.json()["profile"]["displayName"], "Rin T.");
    EXPECT_EQ(reply.json()["profile"]["bio"], "Hallo");
    EXPECT_EQ(profile(), reply.json()["profile"]);
}

TEST_P(ProfileRoutesTest, StoresTextsTrimmedAndOtherwiseAsTyped) {
    // Each pair is the body sent and the fields expected afterwards. The cases run on one user,
    // each overwriting what the one before it stored.
    const std::pair<nlohmann::json, nlohmann::json> cases[] = {
        // Limits count characters, not bytes.
        {{{"displayName", repeated("ä", 50)}}, {{"displayName", repeated("ä", 50)}}},
        {{{"displayName", repeated("漢", 50)}}, {{"displayName", repeated("漢", 50)}}},
        {{{"bio", repeated("ö", 300)}}, {{"bio", repeated("ö", 300)}}},
        {{{"displayName", " \u00a0\u3000 "}, {"bio", "\n\t"}}, {{"displayName", ""}, {"bio", ""}}},
        {{{"displayName", "<b>Rin</b> & Co"}, {"bio", "<script>alert('x')</script>"}},
            {{"displayName", "<b>Rin</b> & Co"}, {"bio", "<script>alert('x')</script>"}}},
    };
    for (const auto& [body, stored] : cases) {
        const auto reply = patchProfile(body);
        ASSERT_EQ(reply.status, 200) << body << ": " << reply.body;
        const auto shown = profile();
        for (const auto& [field, value] : stored.items())
            EXPECT_EQ(shown[field], value) << body;
    }
}

TEST_P(ProfileRoutesTest, RefusesInvalidChangesAndChangesNothing) {
    // A second user, so that the recorded avatar has an owner other than the one who asks for it.
    const auto other = createUser("bea@example.com", "another password");
    recordAvatar(other, "/uploads/avatars/0123456789abcdef0123456789abcdef.png");
    // Filled in first, so that a refused request which cleared a field would show in the final
    // comparison.
    ASSERT_EQ(patchProfile({{"displayName", "Rin"}, {"bio", "Hallo"}}).status, 200);
    const auto before = profile();

    // A single problem is answered as a plain text, several as an array in the order of the
    // checks. Texts with a NUL are built with an explicit length, as a literal alone would end at
    // the NUL: the avatar prefix has 17 characters, so length 18 keeps the NUL behind it. The path
    // with "../.." passes the prefix check and is refused because no record has it.
    const std::pair<nlohmann::json, nlohmann::json> cases[] = {
        {{{"displayName", repeated("ä", 51)}}, kTextDisplayNameTooLong},
        {{{"bio", repeated("x", 301)}}, kTextBioTooLong},
        {{{"displayName", std::string("R\0n", 3)}}, kTextDisplayNameInvalid},
        {{{"bio", std::string("a\0", 2)}}, kTextBioInvalid},
        // One refused field keeps the valid ones from being stored.
        {{{"displayName", "Neu"}, {"isPublic", true}, {"bio", repeated("x", 301)}}, kTextBioTooLong},
        {{{"displayName", repeated("x", 51)}, {"bio", repeated("x", 301)}},
            {kTextDisplayNameTooLong, kTextBioTooLong}},
        {{{"displayName", 1}}, "Feld 'displayName' muss ein Text sein"},
        {{{"bio", nullptr}}, "Feld 'bio' muss ein Text sein"},
        {{{"isPublic", "true"}}, "Feld 'isPublic' muss true oder false sein"},
        {{{"avatarUrl", false}}, "Feld 'avatarUrl' muss ein Text sein"},
        {nlohmann::json::object(), kTextNoProfileChange},
        {{{"displayName", "Neu"}, {"avatarUrl", "/uploads/avatars/0123456789abcdef0123456789abcdef.png"}},
            kTextAvatarNotYours},
        {{{"avatarUrl", "https://example.com/uploads/avatars/0123456789abcdef0123456789abcdef.png"}},
            kTextAvatarUnknown},
        {{{"avatarUrl", "/uploads/avatars/../../kavrel.db"}}, kTextAvatarUnknown},
        {{{"avatarUrl", "/uploads/covers/0123456789abcdef0123456789abcdef.png"}}, kTextAvatarUnknown},
        {{{"avatarUrl", "/uploads/avatars/ffffffffffffffffffffffffffffffff.png"}}, kTextAvatarUnknown},
        {{{"avatarUrl", std::string("/uploads/avatars/\0", 18)}}, kTextAvatarUnknown},
        {{{"bio", repeated("x", 301)}, {"avatarUrl", "/uploads/covers/a.png"}}, {kTextBioTooLong, kTextAvatarUnknown}},
    };
    for (const auto& [body, message] : cases) {
        const auto reply = patchProfile(body);
        EXPECT_EQ(reply.status, 400) << body;
        EXPECT_EQ(reply.json()["message"], message) << body;
    }
    // Compared once after the loop: if any refused case had stored something, the profile would
    // differ, unless a later case had put it back.
    EXPECT_EQ(profile(), before);
}

TEST_P(ProfileRoutesTest, AnAvatarOfTheUsersOwnUploadsIsShownAndEmptyRemovesIt) {
    const std::string path = "/uploads/avatars/00112233445566778899aabbccddeeff.webp";
    // Without this record avatarProblem would find no owner and the path would be refused as
    // unknown.
    recordAvatar(m_userId, path);
    auto reply = patchProfile({{"avatarUrl", path}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json()["profile"]["avatarUrl"], path);
    // Sent again with the rest of the form, the avatar shown is accepted as it is.
    EXPECT_EQ(patchProfile({{"avatarUrl", path}, {"displayName", "Rin"}}).status, 200);

    // An empty address is accepted without a lookup and means no avatar.
    reply = patchProfile({{"avatarUrl", ""}});
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json()["profile"]["avatarUrl"], "");
    // The record went with it: the old upload cannot come back.
    EXPECT_EQ(patchProfile({{"avatarUrl", path}}).json()["message"], kTextAvatarUnknown);
}

TEST_P(ProfileRoutesTest, PasswordChangeRefusesAndKeepsTheOldPassword) {
    // Only the first case gets as far as the password check. The others stop at the field types or
    // the rules for the new password, so they cost no attempt.
    const std::pair<nlohmann::json, nlohmann::json> cases[] = {
        {{{"currentPassword", "wrong password"}, {"newPassword", "a new password"}}, kTextCurrentPasswordWrong},
        {{{"currentPassword", testing::kPassword}, {"newPassword", "kurz"}}, kTextNewPasswordTooShort},
        // Seven characters in fourteen bytes.
        {{{"currentPassword", testing::kPassword}, {"newPassword", "äöüäöüä"}}, kTextNewPasswordTooShort},
        {{{"currentPassword", testing::kPassword}, {"newPassword", std::string(1025, 'x')}}, kTextNewPasswordTooLong},
        {{{"currentPassword", testing::kPassword}, {"newPassword", testing::kPassword}}, kTextNewPasswordUnchanged},
        {{{"currentPassword", testing::kPassword}}, "Feld 'newPassword' fehlt"},
        {{{"currentPassword", 12345678}, {"newPassword", "a new password"}},
            "Feld 'currentPassword' muss ein Text sein"},
    };
    for (const auto& [body, message] : cases) {
        const auto reply = patch("/api/v1/users/me/password", body, m_tokens.accessToken);
        EXPECT_EQ(reply.status, 400) << body;
        EXPECT_EQ(reply.json()["message"], message) << body;
    }
    // The old password must still sign in, which shows that no refused case replaced it.
    EXPECT_EQ(post("/api/v1/auth/login", {{"email", kRinEmail}, {"password", testing::kPassword}}).status, 200);
}

TEST_P(ProfileRoutesTest, PasswordChangeSignsOutOtherSignInsButNotThisOne) {
    // A second sign-in of the same user, made before the change, with a token pair of its own.
    const auto otherDevice = login(kRinEmail, testing::kPassword);
    const auto reply = patchPassword(testing::kPassword, "ein neues Pässwort");
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json(), nlohmann::json::object());

    EXPECT_EQ(post("/api/v1/auth/refresh", {{"refreshToken", otherDevice.refreshToken}}).status, 401);
    // The clock has not been advanced, so this access token is refused because its sign-in ended,
    // not because it expired.
    EXPECT_EQ(get("/api/v1/users/me", otherDevice.accessToken).status, 401);
    EXPECT_EQ(get("/api/v1/users/me", m_tokens.accessToken).status, 200);
    const auto refreshed = post("/api/v1/auth/refresh", {{"refreshToken", m_tokens.refreshToken}});
    ASSERT_EQ(refreshed.status, 200) << refreshed.body;
    // The access token of the rotated sign-in still names it: a second change keeps it too.
    m_tokens.accessToken = refreshed.json()["accessToken"];
    // Both tokens are replaced: the next change is sent with the new access token, and the new
    // refresh token is tried after it.
    m_tokens.refreshToken = refreshed.json()["refreshToken"];
    ASSERT_EQ(patchPassword("ein neues Pässwort", "noch ein Passwort").status, 200);
    EXPECT_EQ(post("/api/v1/auth/refresh", {{"refreshToken", m_tokens.refreshToken}}).status, 200);

    // After two changes only the latest password signs in; the first and the one in between are
    // refused.
    EXPECT_EQ(post("/api/v1/auth/login", {{"email", kRinEmail}, {"password", testing::kPassword}}).status, 401);
    EXPECT_EQ(post("/api/v1/auth/login", {{"email", kRinEmail}, {"password", "ein neues Pässwort"}}).status, 401);
    EXPECT_EQ(post("/api/v1/auth/login", {{"email", kRinEmail}, {"password", "noch ein Passwort"}}).status, 200);
}

TEST_P(ProfileRoutesTest, NeedASignedInUser) {
    // No token is passed, so the guard answers before the handler reads the body.
    EXPECT_EQ(patch("/api/v1/users/me/profile", {{"bio", "x"}}).status, 401);
    EXPECT_EQ(patch("/api/v1/users/me/password", {{"currentPassword", testing::kPassword}, {"newPassword", "a new password"}})
                  .status,
        401);
}

// A TEST_P suite runs nothing until it is instantiated, so each fixture needs its own line like
// this one.
KAVREL_ON_EVERY_BACKEND(ProfileRoutesTest);

// Two free failures per address and account.
class PasswordThrottleTest : public ProfileRoutesTest {
protected:
    void configure(ServiceConfig& config) override {
        // Keeps the test clock; without this call the service would not follow m_clock and
        // advancing it would have no effect.
        ProfileRoutesTest::configure(config);
        config.limits.addressFreeFailures = 2;
        config.limits.accountFreeFailures = 2;
    }
};

TEST_P(PasswordThrottleTest, WrongCurrentPasswordsAreThrottledLikeSignIns) {
    // Uses up the two free failures; each is still answered 400 for the wrong password, not 429.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(patchPassword("wrong password", "a new password").status, 400) << attempt;
    // The right password is refused as well, because the throttle is asked before the password is
    // verified.
    const auto throttled = patchPassword(testing::kPassword, "a new password");
    EXPECT_EQ(throttled.status, 429);
    EXPECT_EQ(throttled.json()["message"], textTooManyAttempts(1));
    EXPECT_EQ(throttled.header("Retry-After"), "1");
    // The counters are the sign-in's.
    EXPECT_EQ(post("/api/v1/auth/login", {{"email", kRinEmail}, {"password", testing::kPassword}}).status, 429);

    // One second is just what Retry-After named, so the same request now goes through.
    m_clock.advance(1);
    EXPECT_EQ(patchPassword(testing::kPassword, "a new password").status, 200);
}

KAVREL_ON_EVERY_BACKEND(PasswordThrottleTest);

} // namespace
} // namespace kavrel::server
