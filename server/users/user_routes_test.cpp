/*
 * Drives GET /users/me and PATCH /users/me/settings through the fixture's request helpers and
 * compares status codes and JSON answers. SetUp creates one account and signs it in, and the tests
 * pass its token along or leave it out on purpose. The tests start from the settings of a fresh
 * account, "de" and "dark_futuristic", so a change of those defaults changes the expected values
 * here.
 */
#include "server/db/database.h"
#include "server/db/soci.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

namespace kavrel::server {
namespace {

class UserRoutesTest : public testing::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // Returning from the base SetUp does not end this one. Without the check, a skipped or
        // failed base setup would go on to create a user.
        if (IsSkipped() || HasFailure())
            return;
        // The address is stored in mixed case and used for login in lower case, so every test also
        // relies on the case-blind match.
        m_userId = createUser("Rin@Example.com", "a long password", UserRole::Moderator, "rin");
        m_token = login("rin@example.com", "a long password").accessToken;
    }

    UserId m_userId;
    std::string m_token;
};

TEST_P(UserRoutesTest, MeAnswersTheCurrentUserRecord) {
    {
        // The inner block ends the session before the request is sent, so the request does not run
        // while the test still holds it.
        auto sql = service().database().session();
        *sql << "UPDATE users SET display_name = 'Rin T.', bio = 'Hallo', is_public = 1, avatar_url = "
                "'/uploads/avatars/r.png', xp = 250 WHERE id = :id",
            soci::use(m_userId);
    }
    const auto reply = get("/api/v1/users/me", m_token);
    ASSERT_EQ(reply.status, 200);
    // 250 XP gives level 1 + 250 / 100 = 3. The e-mail comes back as it was typed at creation, not
    // as its lower-case key.
    EXPECT_EQ(reply.json(), nlohmann::json::parse(R"({
        "id": ")" + m_userId.text() + R"(",
        "username": "rin",
        "email": "Rin@Example.com",
        "role": "MODERATOR",
        "profile": {"displayName": "Rin T.", "bio": "Hallo", "isPublic": true,
                    "avatarUrl": "/uploads/avatars/r.png", "level": 3, "xp": 250},
        "settings": {"language": "de", "skin": "dark_futuristic"}
    })"));
}

TEST_P(UserRoutesTest, SettingsChangeLanguageAndSkinAndAnswerTheUpdatedUser) {
    auto reply = patch("/api/v1/users/me/settings", {{"language", "zh"}}, m_token);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json()["settings"], nlohmann::json({{"language", "zh"}, {"skin", "dark_futuristic"}}));

    reply = patch("/api/v1/users/me/settings", {{"skin", "red_samurai"}}, m_token);
    EXPECT_EQ(reply.json()["settings"], nlohmann::json({{"language", "zh"}, {"skin", "red_samurai"}}));

    reply = patch("/api/v1/users/me/settings", {{"skin", "clean_light"}, {"language", "pt"}}, m_token);
    EXPECT_EQ(reply.json()["settings"], nlohmann::json({{"language", "pt"}, {"skin", "clean_light"}}));
    // Reads the settings back with a second request, which shows that they were stored and not
    // merely echoed.
    EXPECT_EQ(get("/api/v1/users/me", m_token).json()["settings"], reply.json()["settings"]);
}

TEST_P(UserRoutesTest, SettingsRefuseInvalidValuesAndChangeNothing) {
    // Two bad values answer with an array of both messages, one bad value with a plain string.
    // "DE" is refused because codes match case-sensitively.
    const std::pair<nlohmann::json, nlohmann::json> cases[] = {
        {{{"language", "it"}}, "Unbekannte Sprache"},
        {{{"language", "DE"}}, "Unbekannte Sprache"},
        {{{"skin", "neon"}}, "Unbekannter Skin"},
        {{{"skin", ""}}, "Unbekannter Skin"},
        {{{"language", "en"}, {"skin", "neon"}}, "Unbekannter Skin"},
        {{{"language", "xx"}, {"skin", "neon"}}, {"Unbekannte Sprache", "Unbekannter Skin"}},
        {{{"language", 1}}, "Feld 'language' muss ein Text sein"},
        {{{"skin", nullptr}}, "Feld 'skin' muss ein Text sein"},
        {nlohmann::json::object(), "Keine Einstellung angegeben"},
    };
    for (const auto& [body, message] : cases) {
        const auto reply = patch("/api/v1/users/me/settings", body, m_token);
        EXPECT_EQ(reply.status, 400) << body;
        EXPECT_EQ(reply.json()["message"], message) << body;
    }
    // One case pairs the valid "en" with an unknown skin. The language must still be "de" here, so
    // a half-valid request stores nothing.
    EXPECT_EQ(get("/api/v1/users/me", m_token).json()["settings"],
        nlohmann::json({{"language", "de"}, {"skin", "dark_futuristic"}}));
}

TEST_P(UserRoutesTest, SettingsNeedASignedInUser) {
    EXPECT_EQ(patch("/api/v1/users/me/settings", {{"language", "en"}}).status, 401);
}

KAVREL_ON_EVERY_BACKEND(UserRoutesTest);

} // namespace
} // namespace kavrel::server
