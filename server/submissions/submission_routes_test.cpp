#include "server/submissions/submission_routes.h"

#include "server/media/media_store.h"
#include "server/submissions/submission_data.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

namespace kavrel::server {
namespace {

class SubmissionRoutesTest : public testing::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        m_userId = createUser("sora@example.com", "a long password");
        setProfile(m_userId, {.displayName = "Sora", .bio = "Trägt Staffeln nach.", .avatarUrl = "/uploads/avatars/s.png",
                                 .xp = 99});
        createUser("kai@example.com", "a long password");
        m_token = login("sora@example.com", "a long password").accessToken;
        m_otherToken = login("kai@example.com", "a long password").accessToken;
        MediaStore media(service().database());
        m_series = media.create({.type = "SERIES", .originalTitle = "Dark"}).text();
        m_film = media.create({.type = "MOVIE", .originalTitle = "Inception"}).text();
        m_animeFilm = media.create({.type = "ANIME", .animeFormat = "MOVIE", .originalTitle = "Akira"}).text();
    }

    UserId m_userId;
    std::string m_token;
    std::string m_otherToken;
    std::string m_series;
    std::string m_film;
    std::string m_animeFilm;
};

TEST_P(SubmissionRoutesTest, AnnouncementIsCreatedAsDraftThenSubmittedByItsAuthor) {
    const auto created = post("/api/v1/submissions",
        {{"targetMediaTitleId", m_series}, {"isAnnouncement", true}, {"announcedDate", "2025-10-01"}}, m_token);
    ASSERT_EQ(created.status, 201) << created.body;
    const auto submission = created.json();
    EXPECT_EQ(submission["kind"], "ANNOUNCEMENT");
    EXPECT_EQ(submission["status"], "DRAFT");
    EXPECT_EQ(submission["targetMediaTitleId"], m_series);
    EXPECT_EQ(submission["data"], nlohmann::json({{"targetMediaTitleId", m_series}, {"isAnnouncement", true},
                                      {"announcedDate", "2025-10-01"}}));
    EXPECT_EQ(submission["user"], nlohmann::json::parse(R"({"id": ")" + m_userId.text() + R"(", "username": "sora",
        "profile": {"displayName": "Sora", "bio": "Trägt Staffeln nach.", "avatarUrl": "/uploads/avatars/s.png",
                    "level": 1, "xp": 99}})"));
    EXPECT_TRUE(submission["submittedAt"].is_null());
    const auto path = "/api/v1/submissions/" + submission["id"].get<std::string>() + "/submit";

    const auto foreign = send("POST", path, "", m_otherToken);
    EXPECT_EQ(foreign.status, 403);
    EXPECT_EQ(foreign.json()["message"], kTextNotYourSubmission);

    const auto submitted = send("POST", path, "", m_token);
    ASSERT_EQ(submitted.status, 200) << submitted.body;
    EXPECT_EQ(submitted.json()["status"], "PENDING");
    EXPECT_EQ(submitted.json()["id"], submission["id"]);
    EXPECT_TRUE(submitted.json()["submittedAt"].is_string());

    const auto again = send("POST", path, "", m_token);
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.json()["message"], kTextAlreadySubmitted);
    for (const auto* id : {"999999", "abc"})
        EXPECT_EQ(send("POST", std::string("/api/v1/submissions/") + id + "/submit", "", m_token).status, 404) << id;
    EXPECT_EQ(send("POST", path).status, 401);
}

TEST_P(SubmissionRoutesTest, KindFollowsTheCreatingBody) {
    struct Case {
        nlohmann::json body;
        const char* kind;
    };
    const Case cases[] = {
        {{{"targetMediaTitleId", m_series}, {"isAnnouncement", true}, {"announcedDate", "2026-02-28"}}, "ANNOUNCEMENT"},
        {{{"targetMediaTitleId", m_animeFilm}, {"isAnnouncement", true}, {"announcedDate", "2024-02-29"}}, "ANNOUNCEMENT"},
        {{{"targetMediaTitleId", m_series}, {"originalTitle", "Dark"}, {"releaseYear", 2017}}, "EDIT_TITLE"},
        {{{"targetMediaTitleId", m_series}, {"isAnnouncement", false}}, "EDIT_TITLE"},
        {{{"type", "ANIME"}, {"originalTitle", "Neu"}, {"language", "de"}, {"title", "Neu"},
             {"genres", {"fantasy", "cyberpunk"}}, {"seasons", {{{"number", 2}, {"episodeCount", 12}}}},
             {"isAnonymous", true}, {"animeFormat", "SERIES"}, {"releaseYear", nullptr}},
            "NEW_TITLE"},
        {nlohmann::json::object(), "NEW_TITLE"},
    };
    for (const auto& testCase : cases) {
        const auto reply = post("/api/v1/submissions", testCase.body, m_token);
        ASSERT_EQ(reply.status, 201) << testCase.body.dump() << ": " << reply.body;
        EXPECT_EQ(reply.json()["kind"], testCase.kind) << testCase.body.dump();
        EXPECT_EQ(reply.json()["status"], "DRAFT");
    }
    // Fields are stored as given, nulls left out.
    const auto stored = post("/api/v1/submissions", cases[4].body, m_token).json()["data"];
    auto expected = cases[4].body;
    expected.erase("releaseYear");
    EXPECT_EQ(stored, expected);
    // A numeric title id is accepted and answered as text.
    const auto numeric = post("/api/v1/submissions", {{"targetMediaTitleId", std::stoll(m_series)}}, m_token).json();
    EXPECT_EQ(numeric["targetMediaTitleId"], m_series);
}

TEST_P(SubmissionRoutesTest, RefusesWrongTypesAndIncompleteAnnouncements) {
    const nlohmann::json bad[] = {
        {{"type", "CARTOON"}},
        {{"type", 1}},
        {{"animeFormat", "OVA"}},
        {{"language", "xx"}},
        {{"releaseYear", "2001"}},
        {{"releaseYear", 1200}},
        {{"releaseYear", 2001.5}},
        {{"genres", "action"}},
        {{"genres", {"action", "action"}}},
        {{"genres", {"action", 3}}},
        {{"seasons", {{{"number", 0}, {"episodeCount", 3}}}}},
        {{"seasons", {{{"number", 1}}}}},
        {{"seasons", {{{"number", 1}, {"episodeCount", -1}}}}},
        {{"seasons", {{{"number", 1}, {"episodeCount", 2}, {"extra", 1}}}}},
        {{"isAnonymous", "true"}},
        {{"originalTitle", 5}},
        {{"coverUrl", ".evil.example/x.png"}},
        {{"coverUrl", "@evil.example/x.png"}},
        {{"coverUrl", "https://evil.example/x.png"}},
        {{"coverUrl", "/uploads/../secret.png"}},
        {{"coverUrl", "/uploads/covers//x.png"}},
        {{"targetMediaTitleId", "abc"}},
        {{"isAnnouncement", true}, {"announcedDate", "2025-10-01"}},
        {{"isAnnouncement", true}, {"targetMediaTitleId", m_series}},
        {{"isAnnouncement", true}, {"targetMediaTitleId", m_series}, {"announcedDate", "2025-02-30"}},
        {{"isAnnouncement", true}, {"targetMediaTitleId", m_series}, {"announcedDate", "01.10.2025"}},
        {{"isAnnouncement", true}, {"targetMediaTitleId", m_film}, {"announcedDate", "2025-10-01"}},
    };
    for (const auto& body : bad) {
        const auto reply = post("/api/v1/submissions", body, m_token);
        EXPECT_EQ(reply.status, 400) << body.dump() << ": " << reply.body;
        EXPECT_TRUE(reply.json()["message"].is_string() || reply.json()["message"].is_array()) << body.dump();
    }
    EXPECT_EQ(post("/api/v1/submissions", {{"isAnnouncement", true}, {"targetMediaTitleId", m_series}}, m_token)
                  .json()["message"],
        kTextAnnouncementIncomplete);
    const auto unknown = post("/api/v1/submissions",
        {{"isAnnouncement", true}, {"targetMediaTitleId", "999999"}, {"announcedDate", "2025-10-01"}}, m_token);
    EXPECT_EQ(unknown.status, 404);
    const auto cover = post("/api/v1/submissions", {{"originalTitle", "Neu"}, {"coverUrl", "/uploads/covers/a-1.webp"}},
        m_token);
    EXPECT_EQ(cover.status, 201) << cover.body;
    EXPECT_EQ(cover.json()["data"]["coverUrl"], "/uploads/covers/a-1.webp");
    EXPECT_EQ(post("/api/v1/submissions", nlohmann::json::array(), m_token).status, 400);
    EXPECT_EQ(post("/api/v1/submissions", nlohmann::json::object()).status, 401);
}

KAVREL_ON_EVERY_BACKEND(SubmissionRoutesTest);

} // namespace
} // namespace kavrel::server
