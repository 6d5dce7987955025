/*
 * Exercises the type change and the deletion of titles over HTTP against a running service, then
 * checks the outcome through the API and directly in the database. The fixture signs in a
 * moderator and two ordinary users, creates titles through the store and fills the tables that
 * refer to them. The tests mostly take a snapshot of a title, its references or the audit table,
 * send requests and compare. Between them they cover accepted and refused type changes, the staff
 * check, the reach of a deletion and what happens to library progress.
 */
#include "server/admin/title_admin_routes.h"

#include "server/admin/admin_actions.h"
#include "server/db/database.h"
#include "server/db/soci.h"
#include "server/http/staff_only.h"
#include "server/media/catalogue_values.h"
#include "server/media/media_store.h"
#include "server/testing/fake_clock.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kavrel::server {
namespace {


// The tables that refer to a title, each with its column that does.
constexpr std::pair<const char*, const char*> kTitleReferences[] = {
    {"title_translations", "media_title_id"},
    {"title_genres", "media_title_id"},
    {"title_seasons", "media_title_id"},
    {"library_entries", "media_title_id"},
    {"title_comments", "media_title_id"},
    {"group_posts", "media_title_id"},
    {"community_feed_items", "media_title_id"},
    {"submissions", "target_media_title_id"},
    {"notifications", "media_title_id"},
};

// Holds the signed-in users and the helpers the tests share. Titles are created past the routes
// and leave no audit row, so what audit() returns comes from the requests a test sends.
class TitleAdminRoutesTest : public testing::ServiceTest {
protected:
    // The service reads its time from the fake clock, so a test can compare a recorded time
    // exactly with m_clock.nowSeconds().
    void configure(ServiceConfig& config) override { config.clock = &m_clock; }

    void SetUp() override {
        ServiceTest::SetUp();
        // A skip or a fatal failure in the base SetUp only leaves that function, so it has to be
        // asked for here before any user is signed in.
        if (IsSkipped() || HasFailure())
            return;
        m_moderator = signedInUser("mio@example.com", UserRole::Moderator);
        m_user = signedInUser("sora@example.com");
        m_otherUser = signedInUser("kai@example.com");
    }

    // Writes straight to the store, so seasons can be given even to a classification that has
    // none, such as ANIME with the format MOVIE. A season is {number, episodes}: {{1, 10}, {2, 8}}
    // makes two seasons with 18 episodes together. The one translation and two genres are what the
    // tests later expect to find untouched.
    TitleId createTitle(const std::string& type, std::optional<std::string> animeFormat, const std::string& name,
        std::vector<NewSeason> seasons) {
        MediaStore media(service().database());
        return media.create({.type = type,
            .animeFormat = std::move(animeFormat),
            .originalTitle = name,
            .translations = {{"de", name + " (de)", "Beschreibung"}},
            .genreSlugs = {"drama", "mystery"},
            .seasons = std::move(seasons)});
    }

    testing::HttpReply changeType(TitleId id, const std::string& body, const std::string& token) {
        return send("PATCH", "/api/v1/media/" + id.text() + "/type", body, token);
    }
    // The usual way to send a valid change: as the moderator, with the body given as JSON. The
    // overload above takes raw text and a token.
    testing::HttpReply changeType(TitleId id, const nlohmann::json& body) {
        return changeType(id, body.dump(), m_moderator.accessToken);
    }
    testing::HttpReply removeTitle(TitleId id, const std::string& token) {
        return send("DELETE", "/api/v1/media/" + id.text(), "", token);
    }

    // Reads the title without a token, as any visitor would. A status other than 200 is reported
    // but does not stop the test.
    nlohmann::json title(TitleId id) {
        const auto reply = get("/api/v1/media/" + id.text());
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.json();
    }

    // The SQL must select a single number and have exactly one placeholder, which is bound to the
    // title's id.
    std::int64_t count(const std::string& sqlText, TitleId id) {
        auto sql = service().database().session();
        std::int64_t rows = 0;
        *sql << sqlText, soci::use(id), soci::into(rows);
        return rows;
    }
    // Episodes know only their season, so they are reached through the seasons of the title.
    std::int64_t episodes(TitleId id) {
        return count("SELECT COUNT(*) FROM title_episodes e JOIN title_seasons s ON s.id = e.season_id "
                     "WHERE s.media_title_id = :id",
            id);
    }
    // How many rows of each table refer to the title.
    std::map<std::string, std::int64_t> references(TitleId id) {
        std::map<std::string, std::int64_t> counts;
        for (const auto& [table, column] : kTitleReferences)
            counts[table] = count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE " + column + " = :id", id);
        // Episodes have no title column of their own and so can't be listed in kTitleReferences;
        // they are counted separately and added under their table's name.
        counts["title_episodes"] = episodes(id);
        return counts;
    }

    // Gives the title a row in every table that can refer to it.
    void attachEverything(TitleId id) {
        // Translations, genres, seasons and episodes already come from createTitle, so the title
        // must have been created with at least one season. Two users add it to their library,
        // which is why a deletion later reports two removed entries.
        const auto path = "/api/v1/library/" + id.text();
        ASSERT_EQ(send("PUT", path, R"({"status": "WATCHING"})", m_user.accessToken).status, 200);
        ASSERT_EQ(send("PUT", path, "", m_otherUser.accessToken).status, 200);
        ASSERT_EQ(post("/api/v1/media/" + id.text() + "/comments", {{"content", "Stark!"}}, m_user.accessToken).status, 201);
        ASSERT_EQ(post("/api/v1/submissions", {{"targetMediaTitleId", id.text()}, {"releaseYear", 2018}}, m_user.accessToken)
                      .status,
            201);
        // The remaining rows are inserted directly. The group post needs a group first, whose new
        // id comes back through RETURNING.
        auto sql = service().database().session();
        GroupId group;
        *sql << "INSERT INTO user_groups (name, created_at) VALUES ('Club', 0) RETURNING id", soci::into(group);
        *sql << "INSERT INTO group_posts (group_id, user_id, media_title_id, created_at) VALUES (:group, :user, :title, 0)",
            soci::use(group), soci::use(m_user.id), soci::use(id);
        *sql << "INSERT INTO community_feed_items (kind, media_title_id, user_id, created_at) "
                "VALUES ('NEW_TITLE', :title, :user, 0)",
            soci::use(id), soci::use(m_user.id);
        *sql << "INSERT INTO notifications (user_id, message, media_title_id, created_at) "
                "VALUES (:user, 'Neue Folge', :title, 0)",
            soci::use(m_user.id), soci::use(id);
    }

    // Returns the audit rows oldest first as pairs of action and detail. The actor, subject and
    // time columns are folded into the detail under "actor", "subject" and "at", so a test can
    // look up everything in one JSON object.
    std::vector<std::pair<std::string, nlohmann::json>> audit() {
        auto sql = service().database().session();
        std::string action;
        std::string detail;
        UserId actor;
        std::int64_t subject = 0;
        std::int64_t createdAt = 0;
        soci::statement statement = (sql->prepare << "SELECT action, detail, actor_id, subject_id, created_at "
                                                     "FROM admin_audit ORDER BY id",
            soci::into(action), soci::into(detail), soci::into(actor), soci::into(subject), soci::into(createdAt));
        // Executing without an argument fetches nothing yet; each fetch() in the loop then
        // overwrites the bound variables with the next row, so they are copied out before the next
        // turn.
        statement.execute();
        std::vector<std::pair<std::string, nlohmann::json>> rows;
        while (statement.fetch()) {
            auto record = nlohmann::json::parse(detail);
            record["actor"] = actor.text();
            record["subject"] = subject;
            record["at"] = createdAt;
            rows.emplace_back(action, std::move(record));
        }
        return rows;
    }

    testing::FakeClock m_clock;
    testing::SignedInUser m_moderator;
    testing::SignedInUser m_user;
    testing::SignedInUser m_otherUser;
};

// Runs through changes with and without a format. Seasons stay for SERIES, for ANIME without a
// format and for ANIME with the format SERIES; they go for MOVIE and for the anime formats AMV,
// SPECIAL and MOVIE.
TEST_P(TitleAdminRoutesTest, ATypeChangeSetsTheClassificationAndDropsSeasonsWhereItHasNone) {
    struct Case {
        const char* type;
        std::optional<std::string> format;
        nlohmann::json body;
        const char* newType;
        // JSON rather than an optional string, because a title without a format is answered with
        // an explicit null.
        nlohmann::json newFormat;
        bool keepsSeasons;
    };
    const Case cases[] = {
        {"SERIES", std::nullopt, {{"type", "MOVIE"}}, "MOVIE", nullptr, false},
        {"SERIES", std::nullopt, {{"type", "SERIES"}}, "SERIES", nullptr, true},
        {"SERIES", std::nullopt, {{"type", "ANIME"}}, "ANIME", nullptr, true},
        {"SERIES", std::nullopt, {{"type", "ANIME"}, {"animeFormat", "SERIES"}}, "ANIME", "SERIES", true},
        {"SERIES", std::nullopt, {{"type", "ANIME"}, {"animeFormat", "AMV"}}, "ANIME", "AMV", false},
        {"ANIME", std::nullopt, {{"type", "ANIME"}, {"animeFormat", "SPECIAL"}}, "ANIME", "SPECIAL", false},
        {"ANIME", "MOVIE", {{"type", "ANIME"}, {"animeFormat", "MOVIE"}}, "ANIME", "MOVIE", false},
        // Leaving anime forgets the format.
        {"ANIME", "SPECIAL", {{"type", "SERIES"}}, "SERIES", nullptr, true},
        {"ANIME", "SERIES", {{"type", "MOVIE"}, {"animeFormat", nullptr}}, "MOVIE", nullptr, false},
    };
    for (const auto& testCase : cases) {
        const auto label = std::string(testCase.type) + " " + testCase.format.value_or("-") + " to " + testCase.body.dump();
        const auto id = createTitle(testCase.type, testCase.format, "Titel", {{1, 10}, {2, 8}});
        // The audit table keeps growing from case to case, so the test remembers its size and
        // later expects exactly one row more.
        const auto recorded = audit().size();
        {
            // An announced third season, to show that a release goes together with the seasons and
            // stays when they stay.
            auto sql = service().database().session();
            *sql << "INSERT INTO ongoing_releases (media_title_id, status, season_number, activated_at) "
                    "VALUES (:id, 'ANNOUNCED', 3, 0)",
                soci::use(id);
        }

        const auto reply = changeType(id, testCase.body);

        ASSERT_EQ(reply.status, 200) << label << ": " << reply.body;
        const auto answered = reply.json();
        // The PATCH must answer the same JSON as a GET of the title sent afterwards.
        EXPECT_EQ(answered, title(id)) << label;
        EXPECT_EQ(answered["type"], testCase.newType) << label;
        EXPECT_EQ(answered["animeFormat"], testCase.newFormat) << label;
        EXPECT_EQ(answered["seasons"].size(), testCase.keepsSeasons ? 2u : 0u) << label;
        // Both seasons together have 10 + 8 = 18 episodes.
        EXPECT_EQ(episodes(id), testCase.keepsSeasons ? 18 : 0) << label;
        EXPECT_EQ(count("SELECT COUNT(*) FROM ongoing_releases WHERE media_title_id = :id", id),
            testCase.keepsSeasons ? 1 : 0) << label;
        // The rest of the title stays.
        EXPECT_EQ(answered["originalTitle"], "Titel") << label;
        EXPECT_EQ(answered["genres"].size(), 2u) << label;
        EXPECT_EQ(answered["translations"].size(), 1u) << label;

        const auto rows = audit();
        ASSERT_EQ(rows.size(), recorded + 1) << label;
        EXPECT_EQ(rows.back().first, kAuditTitleTypeChanged);
        EXPECT_EQ(rows.back().second["subject"], id.value());
        EXPECT_EQ(rows.back().second["actor"], m_moderator.id.text());
        EXPECT_EQ(rows.back().second["at"], m_clock.nowSeconds());
        EXPECT_EQ(rows.back().second["from"]["type"], testCase.type) << label;
        EXPECT_EQ(rows.back().second["to"]["type"], testCase.newType) << label;
        // Seasons are counted as removed even where the classification stays the same: ANIME with
        // the format MOVIE was created with two, and setting it again removes both.
        EXPECT_EQ(rows.back().second["seasonsRemoved"], testCase.keepsSeasons ? 0 : 2) << label;
    }
}

// Covers refusals by the body (400) and by the id (404), the latter for an unknown number as well
// as for text that is no id. Type names are case-sensitive, so "movie" is unknown.
TEST_P(TitleAdminRoutesTest, BadTypeChangesAreRefusedAndChangeNothing) {
    const auto id = createTitle("SERIES", std::nullopt, "Dark", {{1, 10}, {2, 8}});
    const auto before = title(id);
    struct Case {
        std::string path;
        std::string body;
        int status;
        // Null where only the status and the presence of some message matter, not its wording.
        const char* message;
    };
    const auto path = "/api/v1/media/" + id.text() + "/type";
    const Case cases[] = {
        {path, R"({})", 400, kTextTypeMissing},
        {path, R"({"type": "CARTOON"})", 400, kTextUnknownType},
        {path, R"({"type": "movie"})", 400, kTextUnknownType},
        {path, R"({"type": "ANIME", "animeFormat": "OVA"})", 400, kTextUnknownAnimeFormat},
        {path, R"({"type": "MOVIE", "animeFormat": "MOVIE"})", 400, kTextFormatOnlyForAnime},
        {path, R"({"type": 3})", 400, "Feld 'type' muss ein Text sein"},
        {path, R"({"type": "MOVIE", "seasons": []})", 400, nullptr},
        {path, "[]", 400, nullptr},
        {"/api/v1/media/999999/type", R"({"type": "MOVIE"})", 404, kTextTitleNotFound},
        {"/api/v1/media/abc/type", R"({"type": "MOVIE"})", 404, kTextTitleNotFound},
    };
    for (const auto& testCase : cases) {
        const auto reply = send("PATCH", testCase.path, testCase.body, m_moderator.accessToken);
        EXPECT_EQ(reply.status, testCase.status) << testCase.path << " " << testCase.body;
        EXPECT_TRUE(reply.json().contains("message")) << reply.body;
        if (testCase.message) {
            EXPECT_EQ(reply.json()["message"], testCase.message) << testCase.body;
        }
    }
    // Compared once after the whole table: a single refused request that had changed the title or
    // written an audit row would show here.
    EXPECT_EQ(title(id), before);
    EXPECT_EQ(episodes(id), 18);
    EXPECT_TRUE(audit().empty());
}

// Sends both requests once as an ordinary user and once without a token. The first must give 403
// with the staff message, the second 401.
TEST_P(TitleAdminRoutesTest, OnlyStaffChangesOrDeletesTitles) {
    const auto id = createTitle("SERIES", std::nullopt, "Dark", {{1, 10}});
    attachEverything(id);
    const auto before = title(id);
    const auto referencesBefore = references(id);

    const std::pair<const char*, std::string> attempts[] = {
        {"PATCH", R"({"type": "MOVIE"})"},
        {"DELETE", ""},
    };
    for (const auto& [method, body] : attempts) {
        // An empty body marks the deletion, which goes to the title itself; the type change has a
        // body and goes to the path ending in /type.
        const auto path = std::string("/api/v1/media/") + id.text() + (body.empty() ? "" : "/type");
        const auto refused = send(method, path, body, m_user.accessToken);
        EXPECT_EQ(refused.status, 403) << method;
        EXPECT_EQ(refused.json()["message"], kTextStaffOnly) << method;
        EXPECT_EQ(send(method, path, body).status, 401) << method;
    }
    EXPECT_EQ(title(id), before);
    // The title's own JSON would not show a lost comment or library entry, so the rows in the
    // referring tables are compared too.
    EXPECT_EQ(references(id), referencesBefore);
    EXPECT_TRUE(audit().empty());
}

// Two titles get the same kinds of references and only one is deleted, so the other shows whether
// the deletion reaches too far.
TEST_P(TitleAdminRoutesTest, DeletingATitleRemovesEverythingThatRefersToItAndNothingElse) {
    const auto doomed = createTitle("SERIES", std::nullopt, "Vergessen", {{1, 10}, {2, 8}});
    const auto kept = createTitle("SERIES", std::nullopt, "Bleibt", {{1, 6}});
    attachEverything(doomed);
    attachEverything(kept);
    const auto keptReferences = references(kept);
    // Makes sure there is something to delete in each table; otherwise a count of zero afterwards
    // would prove nothing.
    for (const auto& [table, rows] : references(doomed))
        ASSERT_GT(rows, 0) << table;

    const auto reply = removeTitle(doomed, m_moderator.accessToken);

    ASSERT_EQ(reply.status, 200) << reply.body;
    // The two entries are those of m_user and m_otherUser for this title; their entries for the
    // kept title don't count.
    EXPECT_EQ(reply.json(), nlohmann::json({{"deleted", true}, {"libraryEntriesRemoved", 2}}));
    for (const auto& [table, rows] : references(doomed))
        EXPECT_EQ(rows, 0) << table;
    EXPECT_EQ(references(kept), keptReferences);
    EXPECT_EQ(get("/api/v1/media/" + doomed.text()).status, 404);
    EXPECT_EQ(get("/api/v1/media/search?q=vergessen").json()["total"], 0);
    const auto library = get("/api/v1/library", m_user.accessToken).json();
    // m_user had both titles in the library, so exactly the kept one must be left.
    ASSERT_EQ(library.size(), 1u);
    EXPECT_EQ(library[0]["mediaTitle"]["id"], kept.text());
    // The notification about it stays, without its link.
    {
        auto sql = service().database().session();
        // references() counts notifications by title id and so sees none for the deleted title,
        // although the row still exists. The user has two notifications, and only the one about
        // the deleted title has lost its id.
        std::int64_t unlinked = 0;
        *sql << "SELECT COUNT(*) FROM notifications WHERE user_id = :id AND media_title_id IS NULL", soci::use(m_user.id),
            soci::into(unlinked);
        EXPECT_EQ(unlinked, 1);
    }

    const auto rows = audit();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].first, kAuditTitleDeleted);
    EXPECT_EQ(rows[0].second["subject"], doomed.value());
    EXPECT_EQ(rows[0].second["actor"], m_moderator.id.text());
    // The title can no longer be looked up, so its name, classification and number of library
    // entries have to be found in the audit detail.
    EXPECT_EQ(rows[0].second["originalTitle"], "Vergessen");
    EXPECT_EQ(rows[0].second["classification"]["type"], "SERIES");
    EXPECT_EQ(rows[0].second["libraryEntries"], 2);

    // Gone is gone: a second deletion finds nothing and records nothing.
    const auto again = removeTitle(doomed, m_moderator.accessToken);
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(again.json()["message"], kTextTitleNotFound);
    EXPECT_EQ(removeTitle(TitleId{999999}, m_moderator.accessToken).status, 404);
    EXPECT_EQ(send("DELETE", "/api/v1/media/abc", "", m_moderator.accessToken).status, 404);
    // Neither the repeated deletion nor the two bad ids added a row to the one from the successful
    // deletion.
    EXPECT_EQ(audit().size(), 1u);
}

// Once the seasons are gone, a status that speaks of seasons can't stay either:
// NEW_SEASON_AVAILABLE becomes WATCHING, while WAITING_SEASON and SEASON_ANNOUNCED become
// COMPLETED. PAUSED stays as it is. The current season and episode are cleared in these cases.
TEST_P(TitleAdminRoutesTest, LibraryEntriesOfATitleThatLosesItsSeasonsLoseTheirSeasonProgress) {
    struct Case {
        const char* status;
        nlohmann::json body;
        // {status, currentSeason, currentEpisode} afterwards.
        nlohmann::json entry;
    };
    const Case cases[] = {
        {"NEW_SEASON_AVAILABLE", {{"type", "MOVIE"}}, {"WATCHING", nullptr, nullptr}},
        {"WAITING_SEASON", {{"type", "ANIME"}, {"animeFormat", "SPECIAL"}}, {"COMPLETED", nullptr, nullptr}},
        {"SEASON_ANNOUNCED", {{"type", "MOVIE"}}, {"COMPLETED", nullptr, nullptr}},
        {"PAUSED", {{"type", "MOVIE"}}, {"PAUSED", nullptr, nullptr}},
        // A classification with seasons keeps the place in them.
        {"NEW_SEASON_AVAILABLE", {{"type", "ANIME"}, {"animeFormat", "SERIES"}}, {"NEW_SEASON_AVAILABLE", 2, 3}},
    };
    for (const auto& testCase : cases) {
        const auto label = std::string(testCase.status) + " to " + testCase.body.dump();
        const auto id = createTitle("SERIES", std::nullopt, "Titel", {{1, 10}, {2, 8}});
        const auto path = "/api/v1/library/" + id.text();
        ASSERT_EQ(send("PUT", path, nlohmann::json{{"status", testCase.status}}.dump(), m_user.accessToken).status, 200);
        // Sets the place to season 2, episode 3, which exists because that season has 8 episodes.
        // The status is left out and stays as set by the request before, as the last case shows.
        ASSERT_EQ(send("PUT", path, R"({"currentSeason": 2, "currentEpisode": 3})", m_user.accessToken).status, 200);

        ASSERT_EQ(changeType(id, testCase.body).status, 200) << label;

        const auto library = get("/api/v1/library", m_user.accessToken).json();
        // Titles of earlier cases are still in the same user's library and have the same name, so
        // the entry is found by its id.
        const auto entry = std::find_if(library.begin(), library.end(),
            [&](const nlohmann::json& item) { return item["mediaTitle"]["id"] == id.text(); });
        ASSERT_NE(entry, library.end()) << label;
        // Three plain values in braces become a JSON array, so status, season and episode are
        // compared in one go, nulls included.
        EXPECT_EQ(nlohmann::json({(*entry)["status"], (*entry)["currentSeason"], (*entry)["currentEpisode"]}),
            testCase.entry)
            << label;
    }
}

// TEST_P only defines the tests; without an instantiation of the suite none of them would run.
KAVREL_ON_EVERY_BACKEND(TitleAdminRoutesTest);

} // namespace
} // namespace kavrel::server
