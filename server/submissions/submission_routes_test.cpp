/*
 * Drives the submission routes over HTTP against a running service and checks status, message and
 * stored fields. The fixture puts a fake clock on a fixed day, signs in two users and creates
 * three titles, and the tests then post, patch and hand in drafts with those tokens and title ids.
 * A derived fixture repeats the setup with small limits to reach the quota and size refusals. One
 * plain test calls missingForHandIn directly, for data the routes would already refuse at
 * creation. The parametrised tests run once per database backend.
 */
#include "server/submissions/submission_routes.h"

#include "server/db/database.h"
#include "server/db/soci.h"
#include "server/http/auth_guard.h"
#include "server/media/catalogue_values.h"
#include "server/media/media_store.h"
#include "server/submissions/submission_data.h"
#include "server/testing/fake_clock.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

namespace kavrel::server {
namespace {

// 2024-01-01 12:00 UTC: the dates the tests announce lie ahead.
constexpr std::int64_t kNewYear2024 = 1704110400;

// Holds an author, a second user for the ownership checks, and titles of three shapes: a series, a
// film, and an anime in film format. The last counts as a film for seasons but can still be
// announced.
class SubmissionRoutesTest : public testing::ServiceTest {
protected:
    void configure(ServiceConfig& config) override {
        // Advancing by the difference lands on kNewYear2024 whatever time the fake clock starts
        // at.
        m_clock.advance(kNewYear2024 - m_clock.nowSeconds());
        config.clock = &m_clock;
    }

    void SetUp() override {
        ServiceTest::SetUp();
        // A skip or fatal failure inside the base SetUp only leaves that function, so without this
        // return the lines below would use a service that may not be running.
        if (IsSkipped() || HasFailure())
            return;
        m_userId = createUser("sora@example.com", "a long password");
        // These values come back in the `user` part of a submission, where the first test compares
        // them one by one.
        setProfile(m_userId, {.displayName = "Sora", .bio = "Trägt Staffeln nach.", .avatarUrl = "/uploads/avatars/s.png",
                                 .xp = 99});
        createUser("kai@example.com", "a long password");
        m_token = login("sora@example.com", "a long password").accessToken;
        m_otherToken = login("kai@example.com", "a long password").accessToken;
        // Titles are written through the store, as these tests need them to exist but do not test
        // how they are made.
        MediaStore media(service().database());
        m_series = media.create({.type = "SERIES", .originalTitle = "Dark"}).text();
        m_film = media.create({.type = "MOVIE", .originalTitle = "Inception"}).text();
        m_animeFilm = media.create({.type = "ANIME", .animeFormat = "MOVIE", .originalTitle = "Akira"}).text();
    }

    testing::FakeClock m_clock;
    UserId m_userId;
    std::string m_token;
    std::string m_otherToken;
    std::string m_series;
    std::string m_film;
    std::string m_animeFilm;
};

// Follows one announcement from creation to hand-in, with the refusals that belong to each stage.
TEST_P(SubmissionRoutesTest, AnnouncementIsCreatedAsDraftThenSubmittedByItsAuthor) {
    const auto created = post("/api/v1/submissions",
        {{"targetMediaTitleId", m_series}, {"isAnnouncement", true}, {"announcedDate", "2025-10-01"}}, m_token);
    ASSERT_EQ(created.status, 201) << created.body;
    const auto submission = created.json();
    EXPECT_EQ(submission["kind"], "ANNOUNCEMENT");
    EXPECT_EQ(submission["status"], "DRAFT");
    EXPECT_EQ(submission["targetMediaTitleId"], m_series);
    // Compared as a whole, so a field added or dropped on the way to the store would fail here.
    EXPECT_EQ(submission["data"], nlohmann::json({{"targetMediaTitleId", m_series}, {"isAnnouncement", true},
                                      {"announcedDate", "2025-10-01"}}));
    // The id is spliced in as text because answers carry ids as strings. Objects compare without
    // regard to key order.
    EXPECT_EQ(submission["user"], nlohmann::json::parse(R"({"id": ")" + m_userId.text() + R"(", "username": "sora",
        "profile": {"displayName": "Sora", "bio": "Trägt Staffeln nach.", "avatarUrl": "/uploads/avatars/s.png",
                    "level": 1, "xp": 99}})"));
    // Null while it is a draft; the hand-in below turns it into a string.
    EXPECT_TRUE(submission["submittedAt"].is_null());
    const auto path = "/api/v1/submissions/" + submission["id"].get<std::string>() + "/submit";

    // Sent while the draft is still open. The author's hand-in right after succeeds, which shows
    // that the refused one changed nothing.
    const auto foreign = send("POST", path, "", m_otherToken);
    EXPECT_EQ(foreign.status, 404);  // as for a missing one: another's draft stays unseen
    EXPECT_EQ(foreign.json()["message"], kTextSubmissionNotFound);

    const auto submitted = send("POST", path, "", m_token);
    ASSERT_EQ(submitted.status, 200) << submitted.body;
    EXPECT_EQ(submitted.json()["status"], "PENDING");
    EXPECT_EQ(submitted.json()["id"], submission["id"]);
    EXPECT_TRUE(submitted.json()["submittedAt"].is_string());

    // The status is now PENDING, so ownDraft answers 409 before any field is checked.
    const auto again = send("POST", path, "", m_token);
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.json()["message"], kTextAlreadySubmitted);
    // A well-formed id that does not exist and a text that is no id get the same 404.
    for (const auto* id : {"999999", "abc"})
        EXPECT_EQ(send("POST", std::string("/api/v1/submissions/") + id + "/submit", "", m_token).status, 404) << id;
    // Without a token the guard answers 401, although the submission exists.
    EXPECT_EQ(send("POST", path).status, 401);
}

TEST_P(SubmissionRoutesTest, KindFollowsTheCreatingBody) {
    struct Case {
        nlohmann::json body;
        const char* kind;
    };
    // A target with isAnnouncement true gives ANNOUNCEMENT, a target without it or with false
    // gives EDIT_TITLE, and no target gives NEW_TITLE, even for an empty body. The slug
    // "cyberpunk" is accepted here because genres are looked up only at hand-in.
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
        // Fatal, as the checks below read fields that only a created submission has.
        ASSERT_EQ(reply.status, 201) << testCase.body.dump() << ": " << reply.body;
        EXPECT_EQ(reply.json()["kind"], testCase.kind) << testCase.body.dump();
        EXPECT_EQ(reply.json()["status"], "DRAFT");
    }
    // Fields are stored as given, nulls left out.
    const auto stored = post("/api/v1/submissions", cases[4].body, m_token).json()["data"];
    // cases[4] is the long ANIME row, so a row inserted before it would shift the index. Its
    // releaseYear is the one null in it.
    auto expected = cases[4].body;
    expected.erase("releaseYear");
    EXPECT_EQ(stored, expected);
    // A numeric title id is accepted and answered as text.
    const auto numeric = post("/api/v1/submissions", {{"targetMediaTitleId", std::stoll(m_series)}}, m_token).json();
    EXPECT_EQ(numeric["targetMediaTitleId"], m_series);
}

TEST_P(SubmissionRoutesTest, RefusesWrongTypesAndIncompleteAnnouncements) {
    // Each row is meant to break one rule. The announcement rows lack the title, lack the date,
    // name 30 February, write the day first, and name a film. The first four of these fail in the
    // field checks; the last has sound fields and is refused by targetRefusal once the title is
    // looked up.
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
        {{"seasons", {{{"number", -1}, {"episodeCount", 3}}}}},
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
        // The message may be one text or a list of texts, so only its shape is checked for the
        // whole table.
        EXPECT_TRUE(reply.json()["message"].is_string() || reply.json()["message"].is_array()) << body.dump();
    }
    EXPECT_EQ(post("/api/v1/submissions", {{"isAnnouncement", true}, {"targetMediaTitleId", m_series}}, m_token)
                  .json()["message"],
        kTextAnnouncementIncomplete);
    // The fields are sound but no such title exists, which is 404 rather than 400.
    const auto unknown = post("/api/v1/submissions",
        {{"isAnnouncement", true}, {"targetMediaTitleId", "999999"}, {"announcedDate", "2025-10-01"}}, m_token);
    EXPECT_EQ(unknown.status, 404);
    // The counterpart to the refused cover paths above: a plain path under /uploads/ is accepted
    // and stored unchanged.
    const auto cover = post("/api/v1/submissions", {{"originalTitle", "Neu"}, {"coverUrl", "/uploads/covers/a-1.webp"}},
        m_token);
    EXPECT_EQ(cover.status, 201) << cover.body;
    EXPECT_EQ(cover.json()["data"]["coverUrl"], "/uploads/covers/a-1.webp");
    // Valid JSON is not enough; the body must be an object.
    EXPECT_EQ(post("/api/v1/submissions", nlohmann::json::array(), m_token).status, 400);
    EXPECT_EQ(post("/api/v1/submissions", nlohmann::json::object()).status, 401);
}

// Covers refusals that depend on the title as it stands, mixed with field errors, and compares the
// exact message for each.
TEST_P(SubmissionRoutesTest, AChangeThatCannotApplyToItsTitleIsRefusedWithTheFieldNamed) {
    MediaStore media(service().database());
    // An anime without a format but with one season of 9 episodes, so rows can set a format or
    // seasons against it.
    const auto anime = media.create({.type = "ANIME", .originalTitle = "Arcane", .seasons = {{1, 9}}}).text();
    struct Case {
        std::string target;
        nlohmann::json fields;
        std::string message;
    };
    const auto required = [](const char* label) { return std::string(label) + kTextRequiredSuffix; };
    // An empty target means the body proposes a new title, where clearedFields is not allowed. In
    // the row with animeFormat MOVIE and seasons, the title itself has no format: the format in
    // the body decides that seasons do not fit. Blanking or clearing a required name fails, and so
    // does setting and clearing the same field.
    const Case cases[] = {
        {anime, {{"type", "SERIES"}}, kTextTypeNotByChange},
        {anime, {{"type", "CARTOON"}}, kTextUnknownType},
        {anime, {{"animeFormat", "OVA"}}, "Unbekanntes Anime-Format"},
        {m_series, {{"animeFormat", "MOVIE"}}, kTextFormatOnlyForAnimeTitles},
        {anime, {{"animeFormat", "MOVIE"}, {"seasons", {{{"number", 1}, {"episodeCount", 9}}}}}, kTextSeasonsWithoutSeasons},
        {m_film, {{"seasons", {{{"number", 1}, {"episodeCount", 2}}}}}, kTextSeasonsWithoutSeasons},
        {m_animeFilm, {{"seasons", {{{"number", 1}, {"episodeCount", 2}}}}}, kTextSeasonsWithoutSeasons},
        {anime, {{"seasons", {{{"number", 2}, {"episodeCount", 9}}, {{"number", 2}, {"episodeCount", 3}}}}},
            kTextSeasonNumberTwice},
        {anime, {{"seasons", {{{"number", 1}, {"episodes", 9}}}}}, kTextSeasonsMalformed},
        {anime, {{"originalTitle", " "}}, required("Originaltitel")},
        {anime, {{"title", ""}}, required("Titel")},
        {anime, {{"clearedFields", {"originalTitle"}}}, required("Originaltitel")},
        {anime, {{"clearedFields", {"genres"}}}, kTextClearedFieldsMalformed},
        {anime, {{"clearedFields", "studio"}}, kTextClearedFieldsMalformed},
        {anime, {{"studio", "Fortiche"}, {"clearedFields", {"studio"}}}, std::string("Studio") + kTextSetAndClearedSuffix},
        {"", {{"type", "MOVIE"}, {"clearedFields", {"studio"}}}, kTextClearsOnlyInChanges},
    };
    // Reads the table directly, to tell a refusal that wrote nothing from one that left a row
    // behind.
    const auto count = [&] {
        std::int64_t submissions = 0;
        *service().database().session() << "SELECT COUNT(*) FROM submissions", soci::into(submissions);
        return submissions;
    };
    for (const auto& testCase : cases) {
        auto body = testCase.fields;
        // Set only when given, since an empty id would be refused for itself and hide the rule
        // under test.
        if (!testCase.target.empty())
            body["targetMediaTitleId"] = testCase.target;
        const auto reply = post("/api/v1/submissions", body, m_token);
        EXPECT_EQ(reply.status, 400) << body.dump() << ": " << reply.body;
        const auto message = reply.json()["message"];
        // Field checks may answer with a list and title checks with a text; the first entry is
        // compared in the former case.
        EXPECT_EQ(message.is_array() ? message[0] : message, testCase.message) << body.dump();
    }
    EXPECT_EQ(count(), 0);

    // A draft is held to the same rules when saved and when handed in.
    const auto draft = post("/api/v1/submissions", {{"targetMediaTitleId", anime}, {"studio", "Fortiche"}}, m_token);
    ASSERT_EQ(draft.status, 201) << draft.body;
    const auto path = "/api/v1/submissions/" + draft.json()["id"].get<std::string>();
    // Kind and target match the draft, so this passes the kTextKindIsFixed check and is refused by
    // changeConflict: the title is an ANIME, the body says MOVIE.
    const auto saved = patch(path, {{"targetMediaTitleId", anime}, {"type", "MOVIE"}}, m_token);
    EXPECT_EQ(saved.status, 400);
    EXPECT_EQ(saved.json()["message"], kTextTypeNotByChange);
    // Succeeds because the refused save left the stored studio in place, and that is enough for a
    // change.
    const auto handedIn = send("POST", path + "/submit", "", m_token);
    ASSERT_EQ(handedIn.status, 200) << handedIn.body;
}

TEST_P(SubmissionRoutesTest, AChangeEmptiesTheFieldsItClears) {
    // Three fields are emptied in three ways: an empty text, a text of one space, and a name in
    // clearedFields.
    const auto created = post("/api/v1/submissions",
        {{"targetMediaTitleId", m_series}, {"originalTitle", "Dark"}, {"studio", ""}, {"description", " "},
            {"clearedFields", {"releaseYear"}}},
        m_token);
    ASSERT_EQ(created.status, 201) << created.body;
    // Blank texts, as the wizard sends emptied fields, are clears like those named; the order is fixed.
    EXPECT_EQ(created.json()["data"],
        nlohmann::json({{"targetMediaTitleId", m_series}, {"originalTitle", "Dark"},
            {"clearedFields", {"description", "releaseYear", "studio"}}}));
    // Clearing one field is a change in its own right, so a draft with nothing else can be handed
    // in. A draft holding only a language cannot.
    const auto onlyClears = post("/api/v1/submissions",
        {{"targetMediaTitleId", m_series}, {"clearedFields", {"coverUrl"}}}, m_token);
    const auto submitted = send("POST", "/api/v1/submissions/" + onlyClears.json()["id"].get<std::string>() + "/submit",
        "", m_token);
    EXPECT_EQ(submitted.status, 200) << submitted.body;
}

// Pins both ends of the allowed dates and shows that the day is compared again at hand-in.
TEST_P(SubmissionRoutesTest, AnnouncementsLieAheadAndSeasonsMayStartAtZero) {
    struct Case {
        const char* date;
        int status;
    };
    // Today is 2024-01-01 in the service's time zone.
    for (const auto& testCase : {Case{"2023-12-31", 400}, Case{"2020-05-01", 400}, Case{"2024-01-01", 201},
             Case{"2024-01-02", 201}}) {
        // The edge lies between 2023-12-31, refused, and 2024-01-01, accepted, because only days
        // before today count as past.
        const auto reply = post("/api/v1/submissions",
            {{"targetMediaTitleId", m_series}, {"isAnnouncement", true}, {"announcedDate", testCase.date}}, m_token);
        EXPECT_EQ(reply.status, testCase.status) << testCase.date << ": " << reply.body;
        if (testCase.status == 400) {
            EXPECT_EQ(reply.json()["message"], kTextAnnouncementInPast) << testCase.date;
        }
    }
    // A draft that was saved for tomorrow is not handed in after that day.
    const auto draft = post("/api/v1/submissions",
        {{"targetMediaTitleId", m_series}, {"isAnnouncement", true}, {"announcedDate", "2024-01-02"}}, m_token);
    // Noon on 1 January becomes noon on 3 January UTC. One day would not do: it would land on 2
    // January, which still counts as today.
    m_clock.advance(2 * 24 * 60 * 60);
    const auto late = send("POST", "/api/v1/submissions/" + draft.json()["id"].get<std::string>() + "/submit", "", m_token);
    // The expected 400 also means that the token must still be accepted after the jump, or the
    // answer would be 401.
    EXPECT_EQ(late.status, 400);
    EXPECT_EQ(late.json()["message"], kTextAnnouncementInPast);

    // Season 0, the specials, as the wizard lets one enter it.
    const auto specials = post("/api/v1/submissions",
        {{"type", "SERIES"}, {"originalTitle", "Neu"}, {"seasons", {{{"number", 0}, {"episodeCount", 3}}}}}, m_token);
    ASSERT_EQ(specials.status, 201) << specials.body;
    // Season 0 is kept as sent, while the table of bad bodies has -1 refused.
    EXPECT_EQ(specials.json()["data"]["seasons"], nlohmann::json::parse(R"([{"number": 0, "episodeCount": 3}])"));
}

// Sends one body with the bounded fields at their limits, then one body per limit that goes over
// it.
TEST_P(SubmissionRoutesTest, EveryTextAndListIsBoundedAndAnOverlongFieldIsNamed) {
    // Limits count characters: "ä" is one character of two bytes.
    const auto text = [](std::size_t characters) {
        std::string result;
        for (std::size_t index = 0; index < characters; ++index)
            result += "ä";
        return result;
    };
    // The slugs are numbered because a list naming a genre twice is refused, which would hide the
    // limit on its length.
    const auto genres = [](std::size_t count) {
        auto list = nlohmann::json::array();
        for (std::size_t index = 0; index < count; ++index)
            list.push_back("genre-" + std::to_string(index));
        return list;
    };
    // Numbers run from 1 to count without repeats, since a season number given twice is refused as
    // well.
    const auto seasons = [](std::size_t count) {
        auto list = nlohmann::json::array();
        for (std::size_t index = 0; index < count; ++index)
            list.push_back({{"number", index + 1}, {"episodeCount", 10}});
        return list;
    };
    // A cover path of the given length under /uploads/, in segments of at most 200 characters.
    const auto cover = [](std::size_t length) {
        std::string path = "/uploads/";
        // For 500: the prefix has 9 characters, a segment of 200 and a slash make 210, another
        // pair makes 411, and a last segment of 89 reaches 500. For 501 the last segment is 90.
        while (path.size() < length) {
            const auto segment = std::min<std::size_t>(200, length - path.size());
            path += std::string(segment, 'c');
            // The slash is added only when at least one more character fits after it, so the path
            // never ends in one.
            if (path.size() + 1 < length)
                path += "/";
        }
        return path;
    };

    // The 5000 characters of the description take 10000 bytes, so a limit counted in bytes would
    // refuse this body.
    const nlohmann::json atTheLimits = {{"originalTitle", text(300)}, {"title", text(300)},
        {"description", text(5000)}, {"studio", text(200)}, {"coverUrl", cover(500)},
        {"genres", genres(30)}, {"seasons", seasons(200)}};
    const auto accepted = post("/api/v1/submissions", atTheLimits, m_token);
    // The body runs to many thousands of bytes, so a failure prints only its start.
    ASSERT_EQ(accepted.status, 201) << accepted.body.substr(0, 300);
    // Equality shows that nothing was cut to fit.
    EXPECT_EQ(accepted.json()["data"], atTheLimits);

    // A genre list that is too long and a single genre that is too long have different messages,
    // hence a row for each.
    const std::pair<nlohmann::json, const char*> overLong[] = {
        {{{"originalTitle", text(301)}}, "Feld 'originalTitle' darf höchstens 300 Zeichen lang sein"},
        {{{"title", text(301)}}, "Feld 'title' darf höchstens 300 Zeichen lang sein"},
        {{{"description", text(5001)}}, "Feld 'description' darf höchstens 5000 Zeichen lang sein"},
        {{{"studio", text(201)}}, "Feld 'studio' darf höchstens 200 Zeichen lang sein"},
        {{{"coverUrl", cover(501)}}, "Feld 'coverUrl' darf höchstens 500 Zeichen lang sein"},
        {{{"genres", genres(31)}}, "Feld 'genres' darf höchstens 30 Einträge haben"},
        {{{"genres", {text(64), text(65)}}}, "Einträge im Feld 'genres' dürfen höchstens 64 Zeichen lang sein"},
        {{{"seasons", seasons(201)}}, "Feld 'seasons' darf höchstens 200 Einträge haben"},
    };
    for (const auto& [body, message] : overLong) {
        const auto reply = post("/api/v1/submissions", body, m_token);
        // Labelled with the message, as the bodies are too long to print.
        EXPECT_EQ(reply.status, 400) << message;
        EXPECT_EQ(reply.json()["message"], message);
    }
}

// Saving replaces the stored fields as a whole, and this stops once the draft is handed in.
TEST_P(SubmissionRoutesTest, OnlyItsAuthorSavesADraftWholeAndOnlyWhileItIsOne) {
    // releaseYear and genres are set here so that the save below, which omits them, has something
    // to clear.
    const auto created = post("/api/v1/submissions",
        {{"type", "ANIME"}, {"originalTitle", "Neu"}, {"releaseYear", 2020}, {"genres", {"action"}}}, m_token);
    ASSERT_EQ(created.status, 201);
    const auto path = "/api/v1/submissions/" + created.json()["id"].get<std::string>();

    // A field the body leaves out is cleared.
    const nlohmann::json saved = {{"type", "ANIME"}, {"originalTitle", "Neu 2"}, {"studio", "MAPPA"}};
    const auto reply = patch(path, saved, m_token);
    ASSERT_EQ(reply.status, 200) << reply.body;
    // Equal to the body sent, so releaseYear and genres are gone and the new studio is there.
    EXPECT_EQ(reply.json()["data"], saved);
    EXPECT_EQ(reply.json()["status"], "DRAFT");
    EXPECT_EQ(reply.json()["kind"], "NEW_TITLE");

    struct Case {
        std::string path;
        nlohmann::json body;
        std::string token;
        int status;
        const char* message;
    };
    // The valid body `saved` is reused where the path or token is at fault, so nothing else can
    // cause the refusal. Adding a target turns the NEW_TITLE draft into an EDIT_TITLE one, which
    // is refused as a change of kind.
    const Case refused[] = {
        {"/api/v1/submissions/999999", saved, m_token, 404, kTextSubmissionNotFound},
        {"/api/v1/submissions/abc", saved, m_token, 404, kTextSubmissionNotFound},
        {path, saved, m_otherToken, 404, kTextSubmissionNotFound},
        {path, {{"title", std::string(301, 'x')}}, m_token, 400, "Feld 'title' darf höchstens 300 Zeichen lang sein"},
        {path, {{"type", "CARTOON"}}, m_token, 400, kTextUnknownType},
        {path, {{"targetMediaTitleId", m_series}, {"originalTitle", "Dark"}}, m_token, 400, kTextKindIsFixed},
        {path, saved, "", 401, kTextNotSignedIn},
    };
    for (const auto& testCase : refused) {
        const auto answer = patch(testCase.path, testCase.body, testCase.token);
        EXPECT_EQ(answer.status, testCase.status) << testCase.body.dump().substr(0, 60);
        EXPECT_EQ(answer.json()["message"], testCase.message) << testCase.body.dump().substr(0, 60);
    }

    // The refused saves changed nothing; once handed in, it is no draft any more.
    const auto submitted = send("POST", path + "/submit", "", m_token);
    ASSERT_EQ(submitted.status, 200) << submitted.body;
    // Still the fields of the one accepted save, so none of the refused rows reached the store.
    EXPECT_EQ(submitted.json()["data"], saved);
    // The body is valid, yet the answer is 409: ownDraft looks at the status before the body is
    // read.
    const auto late = patch(path, saved, m_token);
    EXPECT_EQ(late.status, 409);
    EXPECT_EQ(late.json()["message"], kTextAlreadySubmitted);
}

// A change may replace its fields freely, but neither its title nor its kind.
TEST_P(SubmissionRoutesTest, AChangeSuggestionKeepsItsTitle) {
    const auto created = post("/api/v1/submissions", {{"targetMediaTitleId", m_series}, {"releaseYear", 2017}}, m_token);
    const auto path = "/api/v1/submissions/" + created.json()["id"].get<std::string>();
    const nlohmann::json saved = {{"targetMediaTitleId", m_series}, {"studio", "W&B"}};
    const auto reply = patch(path, saved, m_token);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json()["data"], saved);
    // The first body names another title under the same kind, the second drops the title and so
    // becomes NEW_TITLE, and the third keeps the title but becomes an ANNOUNCEMENT. The last is
    // caught only by comparing kinds, as the target is the same.
    for (const auto& body : {nlohmann::json{{"targetMediaTitleId", m_film}}, nlohmann::json{{"studio", "W&B"}},
             nlohmann::json{{"targetMediaTitleId", m_series}, {"isAnnouncement", true}, {"announcedDate", "2026-01-01"}}}) {
        const auto answer = patch(path, body, m_token);
        EXPECT_EQ(answer.status, 400) << body.dump();
        EXPECT_EQ(answer.json()["message"], kTextKindIsFixed) << body.dump();
    }
}

// Shows that an incomplete draft can be stored and is held back only when handed in.
TEST_P(SubmissionRoutesTest, HandInNeedsWhatItsKindRequires) {
    struct Case {
        nlohmann::json body;
        int status;
        std::string message;
    };
    // A new title needs a type and one of the two names; a blank name counts as missing. A change
    // needs at least one entry about the title: a language alone is none, while an empty genre
    // list is one. An unknown genre is reported only once nothing is missing.
    const Case cases[] = {
        {nlohmann::json::object(), 400, "Zum Einreichen fehlt noch: Typ, Originaltitel oder Titel"},
        {{{"type", "SERIES"}, {"originalTitle", " "}}, 400, "Zum Einreichen fehlt noch: Originaltitel oder Titel"},
        {{{"originalTitle", "Neu"}, {"genres", {"action"}}}, 400, "Zum Einreichen fehlt noch: Typ"},
        {{{"type", "MOVIE"}, {"originalTitle", "Neu"}, {"genres", {"action", "cyberpunk"}}}, 400,
            std::string(kTextUnknownGenrePrefix) + "cyberpunk"},
        {{{"targetMediaTitleId", m_series}, {"language", "de"}}, 400,
            "Zum Einreichen fehlt noch: mindestens eine Angabe zum Titel"},
        {{{"type", "SERIES"}, {"title", "Nur übersetzt"}}, 200, ""},
        {{{"type", "MOVIE"}, {"originalTitle", "Neu"}, {"genres", {"action"}}}, 200, ""},
        {{{"targetMediaTitleId", m_series}, {"genres", nlohmann::json::array()}}, 200, ""},
    };
    for (const auto& testCase : cases) {
        const auto created = post("/api/v1/submissions", testCase.body, m_token);
        // Creation must succeed even for the rows that fail later, or the hand-in would have no id
        // to use.
        ASSERT_EQ(created.status, 201) << created.body;
        const auto path = "/api/v1/submissions/" + created.json()["id"].get<std::string>() + "/submit";
        const auto reply = send("POST", path, "", m_token);
        EXPECT_EQ(reply.status, testCase.status) << testCase.body.dump();
        // A successful answer is the submission itself and has no message to compare.
        if (testCase.status != 200) {
            EXPECT_EQ(reply.json()["message"], testCase.message) << testCase.body.dump();
        }
    }
}

// Calls the function directly, because the routes refuse an announcement with such dates before it
// could become a draft.
TEST(MissingForHandIn, AnAnnouncementNeedsARealDate) {
    // A date that does not exist and a number in place of a text both count as missing and must
    // not throw. 29 February 2024 is real, as 2024 is a leap year.
    const std::pair<nlohmann::json, bool> cases[] = {
        {nlohmann::json::object(), false},
        {{{"announcedDate", "2025-02-30"}}, false},
        {{{"announcedDate", 20250301}}, false},
        {{{"announcedDate", "2024-02-29"}}, true},
    };
    for (const auto& [data, complete] : cases) {
        const auto missing = missingForHandIn("ANNOUNCEMENT", data);
        // `!missing` is true when the function returned no text, which is what `complete` stands
        // for.
        EXPECT_EQ(!missing, complete) << data.dump();
        if (missing) {
            EXPECT_EQ(*missing, "Zum Einreichen fehlt noch: Datum der neuen Staffel");
        }
    }
}

// TEST_P bodies run only for a suite that is instantiated, so a new parametrised fixture needs
// such a line too.
KAVREL_ON_EVERY_BACKEND(SubmissionRoutesTest);

// Small allowances and a clock the test moves.
class SubmissionLimitsTest : public SubmissionRoutesTest {
protected:
    // Replaces the base version, so the clock is not moved to New Year 2024; no test of this
    // fixture uses a date.
    void configure(ServiceConfig& config) override {
        config.limits.submissionsPerHour = 3;
        // One more than the hourly limit, so within the first hour the hourly limit is met first
        // and the draft limit can be reached only after time has moved on.
        config.limits.openDraftsPerUser = 4;
        config.limits.maxSubmissionBytes = 300;
        config.clock = &m_clock;
    }

    // Sends a type and a name, which is all a new title needs, so these drafts can also be handed
    // in.
    testing::HttpReply create(const std::string& token) {
        return post("/api/v1/submissions", {{"type", "SERIES"}, {"originalTitle", "Neu"}}, token);
    }

    // Hides the base member of the same name. configure above passes this one to the service, so
    // this is the clock the tests must advance.
    testing::FakeClock m_clock;
};

// Three creates use up the hour, and the fourth is refused for it. An hour later a fourth draft
// fits, and the next create is refused because four are open, though only one falls in the new
// hour. Handing one in leaves three open, so another create succeeds.
TEST_P(SubmissionLimitsTest, NewSubmissionsPerHourAndOpenDraftsPerUserAreLimited) {
    for (int submission = 0; submission < 3; ++submission)
        EXPECT_EQ(create(m_token).status, 201) << submission;
    const auto perHour = create(m_token);
    EXPECT_EQ(perHour.status, 429);
    EXPECT_EQ(perHour.json()["message"], kTextTooManySubmissions);
    EXPECT_EQ(create(m_otherToken).status, 201);  // only the author's own count

    // The fake clock stands still between calls, so the first three drafts are now exactly 3600
    // seconds old and must no longer count.
    m_clock.advance(3600);
    const auto fourth = create(m_token);
    ASSERT_EQ(fourth.status, 201);
    const auto drafts = create(m_token);
    // The status is the same 429 as for the hourly limit, so only the message tells the two apart.
    EXPECT_EQ(drafts.status, 429);
    EXPECT_EQ(drafts.json()["message"], kTextTooManyDrafts);

    // A draft handed in for review is no longer open.
    ASSERT_EQ(send("POST", "/api/v1/submissions/" + fourth.json()["id"].get<std::string>() + "/submit", "", m_token)
                  .status,
        200);
    EXPECT_EQ(create(m_token).status, 201);
}

// The limit of 300 bytes covers the stored fields together. As compact JSON a description of 250
// letters takes 268 bytes and one of 300 letters takes 318. Both are far below the 5000 characters
// the field itself allows.
TEST_P(SubmissionLimitsTest, TheStoredFieldsHaveAMaximumSize) {
    EXPECT_EQ(post("/api/v1/submissions", {{"description", std::string(250, 'x')}}, m_token).status, 201);
    const auto tooLarge = post("/api/v1/submissions", {{"description", std::string(300, 'x')}}, m_token);
    EXPECT_EQ(tooLarge.status, 400);
    EXPECT_EQ(tooLarge.json()["message"], kTextSubmissionTooLarge);

    // Saving a draft keeps to the same size.
    const auto draft = create(m_token).json()["id"].get<std::string>();
    // Type and name are left out, yet the kind stays NEW_TITLE, so the body gets as far as the
    // size check in the store. That refusal is a DraftSaveRefusal, answered separately from the
    // one for create but with the same text.
    const auto tooLargeSave = patch("/api/v1/submissions/" + draft, {{"description", std::string(300, 'x')}}, m_token);
    EXPECT_EQ(tooLargeSave.status, 400);
    EXPECT_EQ(tooLargeSave.json()["message"], kTextSubmissionTooLarge);
}

KAVREL_ON_EVERY_BACKEND(SubmissionLimitsTest);

} // namespace
} // namespace kavrel::server
