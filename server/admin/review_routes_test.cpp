/*
 * Tests the review routes over HTTP on each configured database backend. The fixture signs in two
 * ordinary users and a moderator and puts one series into the catalogue; the tests hand in
 * submissions, decide them as the moderator and then look at everything a decision may touch: the
 * title, the queue, the feed, XP and notifications. What the API does not show is read straight
 * from the tables. The service shares the fixture's clock, so a test controls how long a
 * submission has waited.
 */
#include "server/admin/review_routes.h"

#include "server/db/database.h"
#include "server/db/soci.h"
#include "server/http/staff_only.h"
#include "server/media/media_store.h"
#include "server/submissions/submission_data.h"
#include "server/submissions/submission_review.h"
#include "server/submissions/submission_routes.h"
#include "server/testing/fake_clock.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

namespace kavrel::server {
namespace {

// A row of community_feed_items as the tests compare it. With equality and printing defined,
// EXPECT_EQ can take whole vectors and show the rows that differ.
struct FeedRow {
    std::string kind;
    std::string mediaTitleId;
    UserId userId;
    bool isAnonymous = false;

    friend bool operator==(const FeedRow&, const FeedRow&) = default;
    friend std::ostream& operator<<(std::ostream& out, const FeedRow& row) {
        return out << row.kind << " " << row.mediaTitleId << " " << row.userId << " " << row.isAnonymous;
    }
};

class ReviewRoutesTest : public testing::ServiceTest {
protected:
    void configure(ServiceConfig& config) override {
        // With two entries to a page, three waiting submissions are enough to reach a second page.
        config.limits.reviewPageSize = 2;
        // 2024-01-01 12:00 UTC: the dates the tests announce lie ahead.
        m_clock.advance(1704110400 - m_clock.nowSeconds());
        // The service gets a pointer to the fixture's clock, so a later advance() in a test
        // changes the time the service sees.
        config.clock = &m_clock;
    }

    void SetUp() override {
        ServiceTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function. Without this
        // check the code below would go on with a service that may not be there.
        if (IsSkipped() || HasFailure())
            return;
        const auto sora = signedInUser("sora@example.com");
        m_userId = sora.id;
        m_token = sora.accessToken;
        // The XP checks below count up from these 95 points; what an approved new title adds
        // brings the user to level 2.
        setProfile(m_userId, {.displayName = "Sora", .bio = "", .avatarUrl = "", .xp = 95});
        m_otherToken = signedInUser("kai@example.com").accessToken;
        m_moderatorToken = signedInUser("mira@example.com", UserRole::Moderator).accessToken;
        // Written through the store instead of a submission, so the series brings no feed item, XP
        // or notification that the tests would have to subtract.
        MediaStore media(service().database());
        m_series = media
                       .create({.type = "SERIES",
                           .originalTitle = "Dark",
                           .translations = {{"de", "Dark", "Eine Stadt, vier Familien."}},
                           .releaseYear = 2017,
                           .studio = "Wiedemann & Berg",
                           .genreSlugs = {"drama", "mystery"},
                           .seasons = {{1, 10}, {2, 8}}})
                       .text();
    }

    // Creates a submission from `body` as the user of `token` and hands it in; its id.
    std::string handIn(const nlohmann::json& body, const std::string& token) {
        // Takes the two steps a user takes: create the draft, then submit it. The checks are
        // EXPECT, because ASSERT can only be used in functions that return void.
        const auto created = post("/api/v1/submissions", body, token);
        EXPECT_EQ(created.status, 201) << created.body;
        // A reply without an id gives an empty string here, so the submit below fails on its
        // status check.
        const auto id = created.json().value("id", std::string());
        const auto submitted = send("POST", "/api/v1/submissions/" + id + "/submit", "", token);
        EXPECT_EQ(submitted.status, 200) << submitted.body;
        return id;
    }
    // Hands in as sora, the user whose profile and notifications me() and notifications() read.
    std::string handIn(const nlohmann::json& body) { return handIn(body, m_token); }

    testing::HttpReply approve(const std::string& id, const std::string& token) {
        return post("/api/v1/admin/submissions/" + id + "/approve", nlohmann::json::object(), token);
    }
    // Decides as the moderator, which is what tests that are not about permissions want.
    testing::HttpReply approve(const std::string& id) { return approve(id, m_moderatorToken); }
    testing::HttpReply reject(const std::string& id, const nlohmann::json& body) {
        return post("/api/v1/admin/submissions/" + id + "/reject", body, m_moderatorToken);
    }

    // The ids of the first page of the review queue.
    std::vector<std::string> queue(const std::string& query = "") {
        // Any query is appended as it stands, so "?page=2" reads the second page instead of the
        // first.
        const auto reply = get("/api/v1/admin/submissions" + query, m_moderatorToken);
        EXPECT_EQ(reply.status, 200) << reply.body;
        std::vector<std::string> ids;
        for (const auto& item : reply.json())
            ids.push_back(item["id"]);
        return ids;
    }

    // The full record of the title, its genres reduced to their slugs.
    nlohmann::json title(const std::string& id) {
        // Read without a token, so this is the record as any visitor gets it.
        const auto reply = get("/api/v1/media/" + id);
        EXPECT_EQ(reply.status, 200) << reply.body;
        auto record = reply.json();
        // The slugs keep the order of the reply, so comparing two records also compares the order
        // of their genres.
        auto slugs = nlohmann::json::array();
        for (const auto& genre : record["genres"])
            slugs.push_back(genre["genre"]["slug"]);
        record["genres"] = slugs;
        return record;
    }

    // The tests compare this total before and after a decision, so they do not depend on what else
    // the catalogue holds.
    std::int64_t catalogueSize() { return get("/api/v1/media/search").json()["total"]; }
    nlohmann::json me() { return get("/api/v1/users/me", m_token).json()["profile"]; }
    nlohmann::json notifications() { return get("/api/v1/notifications", m_token).json(); }

    std::vector<FeedRow> feed() {
        auto sql = service().database().session();
        FeedRow row;
        TitleId titleId;
        // The flag is fetched as an int and turned into a bool for each row.
        int anonymous = 0;
        // The into() targets are bound once and filled again by each fetch. That is why the loop
        // converts the values and pushes a copy of the row every time.
        soci::statement statement = (sql->prepare << "SELECT kind, media_title_id, user_id, is_anonymous "
                                                     "FROM community_feed_items ORDER BY id",
            soci::into(row.kind), soci::into(titleId), soci::into(row.userId), soci::into(anonymous));
        statement.execute();
        std::vector<FeedRow> rows;
        while (statement.fetch()) {
            row.mediaTitleId = titleId.text();
            row.isAnonymous = anonymous != 0;
            rows.push_back(row);
        }
        return rows;
    }

    std::optional<std::string> announcedDate(const std::string& titleId) {
        auto sql = service().database().session();
        // A NULL column arrives as an empty optional. The date is read from the table because the
        // title's public record stays the same when it is set.
        std::optional<std::string> date;
        // Ids travel as text in JSON, while the statement binds a TitleId.
        const auto id = TitleId{std::stoll(titleId)};
        *sql << "SELECT announced_date FROM media_titles WHERE id = :id", soci::use(id), soci::into(date);
        return date;
    }

    testing::FakeClock m_clock;
    UserId m_userId;
    std::string m_token;
    std::string m_otherToken;
    std::string m_moderatorToken;
    std::string m_series;
};

// Covers the order, the paging, the accepted page numbers and what leaves the queue after a
// decision.
TEST_P(ReviewRoutesTest, TheQueueListsHandedInSubmissionsLongestWaitingFirstInPages) {
    // Created without handIn, because creating and submitting have to happen in different orders
    // here. The order of creation is newTitle, change, announcement.
    const auto newTitle = post("/api/v1/submissions", {{"type", "MOVIE"}, {"originalTitle", "Neu"}}, m_token).json();
    const auto change = post("/api/v1/submissions", {{"targetMediaTitleId", m_series}, {"releaseYear", 2018}},
        m_otherToken).json();
    const auto announcement = post("/api/v1/submissions",
        {{"targetMediaTitleId", m_series}, {"isAnnouncement", true}, {"announcedDate", "2026-03-05"}}, m_token).json();
    // Never submitted, so it must not appear on any page.
    post("/api/v1/submissions", {{"type", "SERIES"}, {"originalTitle", "Bleibt Entwurf"}}, m_token);
    // Handed in in another order than created.
    for (const auto* submission : {&announcement, &newTitle, &change}) {
        // A minute between the submissions gives each its own time, so the expected order is
        // announcement, newTitle, change.
        m_clock.advance(60);
        const auto path = "/api/v1/submissions/" + (*submission)["id"].get<std::string>() + "/submit";
        // The change belongs to the second user and is submitted with that user's token. Comparing
        // addresses works because the list holds pointers to the variables above.
        ASSERT_EQ(send("POST", path, "", submission == &change ? m_otherToken : m_token).status, 200);
    }

    const auto firstPage = get("/api/v1/admin/submissions", m_moderatorToken);
    ASSERT_EQ(firstPage.status, 200) << firstPage.body;
    const auto items = firstPage.json();
    // Three are waiting, and the page size of 2 leaves the third for the next page.
    ASSERT_EQ(items.size(), 2u);
    const auto& first = items[0];
    EXPECT_EQ(first["id"], announcement["id"]);
    EXPECT_EQ(first["kind"], "ANNOUNCEMENT");
    EXPECT_EQ(first["targetMediaTitleId"], m_series);
    EXPECT_EQ(first["data"], announcement["data"]);
    EXPECT_EQ(first["user"]["username"], "sora");
    EXPECT_EQ(items[1]["id"], newTitle["id"]);
    // A new title has no target yet, and the member is there as null.
    EXPECT_TRUE(items[1]["targetMediaTitleId"].is_null());
    const std::vector<std::string> secondPage{change["id"]};
    EXPECT_EQ(queue("?page=2"), secondPage);
    EXPECT_EQ(get("/api/v1/admin/submissions?page=2", m_moderatorToken).json()[0]["user"]["username"], "kai");
    // A page past the end is no error: queue() also checks for status 200, and the list is empty.
    EXPECT_TRUE(queue("?page=3").empty());
    // Zero, a negative number, text, and one more than kMaxReviewPage, which is 100000.
    for (const auto* page : {"0", "-1", "abc", "100001"}) {
        const auto reply = get(std::string("/api/v1/admin/submissions?page=") + page, m_moderatorToken);
        EXPECT_EQ(reply.status, 400) << page;
        EXPECT_EQ(reply.json()["message"], kTextInvalidPage) << page;
    }

    // Decided submissions leave the queue.
    ASSERT_EQ(approve(announcement["id"]).status, 200);
    ASSERT_EQ(reject(newTitle["id"], {{"note", "Doppelt"}}).status, 200);
    // Both entries of the first page are decided, so the change moves up from page 2 to page 1.
    EXPECT_EQ(queue(), secondPage);
}

// Covers who may use the three routes: no token, an ordinary user and the two ranks above
// moderator. The moderator's own access is shown by queue().
TEST_P(ReviewRoutesTest, EveryAdminRouteIsForModeratorsAndAbove) {
    const auto id = handIn({{"type", "MOVIE"}, {"originalTitle", "Neu"}});
    struct Route {
        const char* method;
        std::string path;
        nlohmann::json body;
    };
    // The id and the bodies are valid, so a refusal can only come from who is asking.
    const Route routes[] = {
        {"GET", "/api/v1/admin/submissions", nullptr},
        {"POST", "/api/v1/admin/submissions/" + id + "/approve", nlohmann::json::object()},
        {"POST", "/api/v1/admin/submissions/" + id + "/reject", {{"note", "Nein"}}},
    };
    for (const auto& route : routes) {
        // A null json would be dumped as the text "null", so the GET route gets an empty body
        // instead.
        const auto body = route.body.is_null() ? std::string() : route.body.dump();
        const auto refused = send(route.method, route.path, body, m_token);
        EXPECT_EQ(refused.status, 403) << route.path;
        EXPECT_EQ(refused.json()["message"], kTextStaffOnly) << route.path;
        // The same request without a token is 401, not 403: signing in is checked before the role.
        EXPECT_EQ(send(route.method, route.path, body).status, 401) << route.path;
    }
    // The refused attempts decided nothing.
    EXPECT_EQ(queue(), std::vector<std::string>{id});

    for (const auto role : {UserRole::Admin, UserRole::HeadAdmin}) {
        // The role's name goes into the address, so each round signs in a different user.
        const auto staff = signedInUser(std::string(roleName(role)) + "@example.com", role);
        EXPECT_EQ(get("/api/v1/admin/submissions", staff.accessToken).status, 200) << roleName(role);
    }
}

// Follows one new title through all that an approval does, then shows that a second decision
// changes nothing.
TEST_P(ReviewRoutesTest, ApprovingANewTitleAddsItToTheCatalogueOnce) {
    // Season 2 stands before season 1 and "romance" before "drama", so the expected record below
    // also checks that the given order is kept.
    const nlohmann::json body = {{"type", "ANIME"}, {"animeFormat", "SERIES"}, {"originalTitle", "Kimi no Sora"},
        {"language", "en"}, {"title", "Your Sky"}, {"description", "Two strangers, one sky."}, {"releaseYear", 2021},
        {"studio", "CoMix"}, {"genres", {"romance", "drama"}}, {"seasons", {{{"number", 2}, {"episodeCount", 3}},
                                                                              {{"number", 1}, {"episodeCount", 2}}}},
        {"coverUrl", "/uploads/covers/sky.webp"}, {"isAnonymous", true}};
    const auto id = handIn(body);
    // Measured after handing in, so the one title more below can only come from the approval.
    const auto titlesBefore = catalogueSize();

    const auto approved = approve(id);
    ASSERT_EQ(approved.status, 200) << approved.body;
    EXPECT_EQ(approved.json()["status"], "APPROVED");
    const auto titleId = approved.json()["mediaTitleId"].get<std::string>();
    // The whole record is compared, so an extra or missing member fails as well. An episodeCount
    // of 3 has to become the episodes 1, 2 and 3, and a new title starts with no ratings.
    EXPECT_EQ(title(titleId), nlohmann::json::parse(R"({"id": ")" + titleId + R"(", "type": "ANIME",
        "animeFormat": "SERIES", "originalTitle": "Kimi no Sora",
        "translations": [{"language": "en", "title": "Your Sky", "description": "Two strangers, one sky."}],
        "coverUrl": "/uploads/covers/sky.webp", "releaseYear": 2021, "studio": "CoMix",
        "genres": ["romance", "drama"],
        "seasons": [{"number": 2, "episodes": [{"number": 1}, {"number": 2}, {"number": 3}]},
                    {"number": 1, "episodes": [{"number": 1}, {"number": 2}]}],
        "averageRating": null, "ratingCount": 0})"));
    EXPECT_EQ(catalogueSize(), titlesBefore + 1);
    // Found by its translated title, too.
    EXPECT_EQ(get("/api/v1/media/search?q=your%20sky").json()["items"][0]["id"], titleId);
    // The submission asked to be anonymous. The feed row carries that flag but still holds the
    // user's id.
    EXPECT_EQ(feed(), (std::vector<FeedRow>{{"NEW_TITLE", titleId, m_userId, true}}));
    // 95 XP and 10 for the title: level 2.
    EXPECT_EQ(me()["xp"], 95 + kXpForNewTitle);
    EXPECT_EQ(me()["level"], 2);
    ASSERT_EQ(notifications().size(), 1u);
    // The message uses the title given with the translation, "Your Sky", not the original title
    // "Kimi no Sora".
    EXPECT_EQ(notifications()[0]["message"], "Deine Einreichung „Your Sky“ wurde freigegeben.");
    EXPECT_EQ(notifications()[0]["mediaTitleId"], titleId);

    // A second decision is refused and applies nothing again.
    for (const auto& again : {approve(id), reject(id, {{"note", "Doch nicht"}})}) {
        // Both requests are sent while the list is built, the approval first, so the loop only
        // looks at the two replies.
        EXPECT_EQ(again.status, 409);
        EXPECT_EQ(again.json()["message"], kTextAlreadyDecided);
    }
    // Title count, feed, XP and notifications stand where the first approval left them.
    EXPECT_EQ(catalogueSize(), titlesBefore + 1);
    EXPECT_EQ(feed().size(), 1u);
    EXPECT_EQ(me()["xp"], 95 + kXpForNewTitle);
    EXPECT_EQ(notifications().size(), 1u);
}

// Each case approves one change on its own copy of the title and compares the full record with the
// old one plus the expected patch. Anything the change touched beyond its fields would show up as
// a difference.
TEST_P(ReviewRoutesTest, ApprovingAChangeSetsExactlyTheFieldsItCarries) {
    struct Case {
        nlohmann::json suggestion;
        // Merged into the title's record as it was.
        nlohmann::json expectedPatch;
    };
    // A title alone leaves the German description as it was, and an English description alone gets
    // a new translation titled "Dark". The type in the fourth case equals the title's own and
    // changes nothing. Genres and seasons are replaced as whole lists, so the last case leaves
    // only season 3.
    const Case cases[] = {
        {{{"releaseYear", 2019}}, {{"releaseYear", 2019}}},
        {{{"language", "de"}, {"title", "Dunkel"}},
            {{"translations", {{{"language", "de"}, {"title", "Dunkel"}, {"description", "Eine Stadt, vier Familien."}}}}}},
        {{{"language", "en"}, {"description", "One town."}},
            {{"translations", {{{"language", "de"}, {"title", "Dark"}, {"description", "Eine Stadt, vier Familien."}},
                                  {{"language", "en"}, {"title", "Dark"}, {"description", "One town."}}}}}},
        {{{"type", "SERIES"}, {"originalTitle", "Dāku"}, {"studio", "Netflix"}, {"coverUrl", "/uploads/covers/dark.webp"}},
            {{"originalTitle", "Dāku"}, {"studio", "Netflix"}, {"coverUrl", "/uploads/covers/dark.webp"}}},
        {{{"genres", {"thriller"}}, {"seasons", {{{"number", 3}, {"episodeCount", 1}}}}},
            {{"genres", {"thriller"}},
                {"seasons", {{{"number", 3}, {"episodes", {{{"number", 1}}}}}}}}},
    };
    // One user submits all the changes, so the XP adds up over the cases instead of starting again
    // at 95.
    std::int64_t xp = 95;
    for (const auto& testCase : cases) {
        // A fresh title per case keeps an earlier change out of the next comparison.
        const auto titleId = MediaStore(service().database())
                                 .create({.type = "SERIES",
                                     .originalTitle = "Dark",
                                     .translations = {{"de", "Dark", "Eine Stadt, vier Familien."}},
                                     .releaseYear = 2017,
                                     .studio = "Wiedemann & Berg",
                                     .genreSlugs = {"drama", "mystery"},
                                     .seasons = {{1, 10}, {2, 8}}})
                                 .text();
        const auto before = title(titleId);
        auto suggestion = testCase.suggestion;
        suggestion["targetMediaTitleId"] = titleId;
        const auto approved = approve(handIn(suggestion));
        ASSERT_EQ(approved.status, 200) << approved.body;
        EXPECT_EQ(approved.json()["mediaTitleId"], titleId);

        auto expected = before;
        // merge_patch merges objects but replaces arrays as a whole, which suits the full lists of
        // translations, genres and seasons in the cases.
        expected.merge_patch(testCase.expectedPatch);
        EXPECT_EQ(title(titleId), expected) << testCase.suggestion.dump();
        xp += kXpForChange;
        EXPECT_EQ(me()["xp"], xp);
        // The newest notification comes first. It says "Dark" in each case, even where the change
        // itself sets the title "Dunkel" or the original title "Dāku".
        EXPECT_EQ(notifications()[0]["message"], "Deine Änderung an „Dark“ wurde freigegeben.");
        EXPECT_EQ(notifications()[0]["mediaTitleId"], titleId);
    }
    // The new original title is what search finds and sorts by.
    EXPECT_EQ(get("/api/v1/media/search?q=d%C4%81ku").json()["total"], 1);
    // The encoded query above is "dāku" and matches only the title of the fourth case. Approved
    // changes give no feed item, unlike new titles and announcements.
    EXPECT_TRUE(feed().empty());
}

// Checks the effects of a change beyond the title's own record: ongoing mode and the progress of a
// user who follows the title. Each case gets its own title and states all three results.
TEST_P(ReviewRoutesTest, ApprovingAChangeDoesWhatTheReviewCardShows) {
    // An anime with two seasons; the second runs in ongoing mode, and the submitter follows it.
    const auto makeTitle = [&] {
        auto id = MediaStore(service().database())
                      .create({.type = "ANIME",
                          .originalTitle = "Arcane",
                          .translations = {{"de", "Arcane", "Zwei Schwestern in Piltover."}},
                          .coverUrl = "/uploads/covers/arcane.webp",
                          .releaseYear = 2021,
                          .studio = "Fortiche",
                          .genreSlugs = {"action", "drama"},
                          .seasons = {{1, 9}, {2, 12}}});
        // Ongoing mode is written straight into its table, as active for season 2.
        auto sql = service().database().session();
        // Held in a variable because soci::use needs something to refer to until the statement has
        // run.
        const auto now = m_clock.nowSeconds();
        *sql << "INSERT INTO ongoing_releases (media_title_id, status, season_number, episodes_at_activation, "
                "release_weekday, release_minute, activated_at) VALUES (:title, 'ACTIVE', 2, 3, 6, 1080, :now)",
            soci::use(id), soci::use(now);
        // The status is set first and the progress second; the cases expect the status to survive
        // the second request.
        for (const char* body : {R"({"status": "NEW_SEASON_AVAILABLE"})", R"({"currentSeason": 2, "currentEpisode": 3})"}) {
            const auto followed = send("PUT", "/api/v1/library/" + id.text(), body, m_token);
            EXPECT_EQ(followed.status, 200) << followed.body;
        }
        return id.text();
    };
    // The moderator's token is used because this is an admin route.
    const auto ongoingStatus = [&](const std::string& id) {
        return get("/api/v1/admin/ongoing-release/" + id, m_moderatorToken).json()["ongoingStatus"];
    };
    // {status, currentSeason, currentEpisode} of the submitter's entry.
    const auto libraryEntry = [&](const std::string& id) {
        // Read from the table, so the check sees the stored progress itself. Season and episode
        // may be NULL, as in the first case below.
        auto sql = service().database().session();
        std::string status;
        std::optional<std::int64_t> season;
        std::optional<std::int64_t> episode;
        const auto titleId = TitleId{std::stoll(id)};
        *sql << "SELECT status, current_season, current_episode FROM library_entries WHERE user_id = :user AND "
                "media_title_id = :title",
            soci::use(m_userId), soci::use(titleId), soci::into(status), soci::into(season), soci::into(episode);
        const auto number = [](const std::optional<std::int64_t>& value) {
            // A default json is null, which equals the nullptr in the expected entries.
            return value ? nlohmann::json(*value) : nlohmann::json();
        };
        return nlohmann::json{status, number(season), number(episode)};
    };
    // Builds the seasons as the title's record lists them: {{1, 9}} becomes season 1 with the
    // episodes 1 to 9.
    const auto seasons = [](std::initializer_list<std::pair<int, int>> list) {
        auto result = nlohmann::json::array();
        for (const auto& [number, episodes] : list) {
            auto numbers = nlohmann::json::array();
            for (int episode = 1; episode <= episodes; ++episode)
                numbers.push_back({{"number", episode}});
            result.push_back({{"number", number}, {"episodes", numbers}});
        }
        return result;
    };
    // The entry exactly as makeTitle leaves it, for the cases in which a change must not touch it.
    const nlohmann::json following = {"NEW_SEASON_AVAILABLE", 2, 3};

    struct Case {
        const char* what;
        nlohmann::json suggestion;
        // Members of the title's record as it was that change.
        nlohmann::json expectedPatch;
        const char* ongoingStatus;
        nlohmann::json libraryEntry;
    };
    // Becoming a film clears the progress and turns the status into WATCHING. An empty studio and
    // the names in clearedFields both end as null, while the translation keeps its title. Removing
    // season 2, the running one, ends ongoing mode but leaves the follower at season 2, episode 3;
    // removing season 1 affects neither.
    const Case cases[] = {
        {"a standalone format takes the seasons, ongoing mode and the progress with it",
            {{"type", "ANIME"}, {"animeFormat", "MOVIE"}, {"seasons", nlohmann::json::array()}},
            {{"animeFormat", "MOVIE"}, {"seasons", nlohmann::json::array()}}, "INACTIVE", {"WATCHING", nullptr, nullptr}},
        {"fields emptied in the wizard and named as cleared",
            {{"studio", ""}, {"clearedFields", {"releaseYear", "description", "coverUrl"}}},
            {{"studio", nullptr}, {"releaseYear", nullptr}, {"coverUrl", nullptr},
                {"translations", {{{"language", "de"}, {"title", "Arcane"}, {"description", nullptr}}}}},
            "ACTIVE", following},
        {"the running season removed ends ongoing mode",
            {{"seasons", {{{"number", 1}, {"episodeCount", 9}}}}}, {{"seasons", seasons({{1, 9}})}}, "INACTIVE",
            following},
        {"another season removed leaves it running",
            {{"seasons", {{{"number", 2}, {"episodeCount", 12}}}}}, {{"seasons", seasons({{2, 12}})}}, "ACTIVE",
            following},
        {"fields it does not carry stay as they are",
            {{"type", "ANIME"}, {"animeFormat", "SERIES"}, {"releaseYear", 2022}}, {{"releaseYear", 2022}}, "ACTIVE",
            following},
    };
    for (const auto& testCase : cases) {
        // Made anew for each case, since several of them end ongoing mode or drop seasons.
        const auto titleId = makeTitle();
        const auto before = title(titleId);
        auto suggestion = testCase.suggestion;
        suggestion["targetMediaTitleId"] = titleId;
        const auto approved = approve(handIn(suggestion));
        ASSERT_EQ(approved.status, 200) << testCase.what << ": " << approved.body;

        // Built from the record before the change, so members that the case does not name have to
        // be unchanged. merge_patch would not do here: it erases a member whose patch value is
        // null.
        auto expected = before;
        // Top-level members replaced; a null stays as the value.
        expected.update(testCase.expectedPatch);
        EXPECT_EQ(title(titleId), expected) << testCase.what;
        EXPECT_EQ(ongoingStatus(titleId), testCase.ongoingStatus) << testCase.what;
        EXPECT_EQ(libraryEntry(titleId), testCase.libraryEntry) << testCase.what;
    }
}

// Covers changes that were fine when handed in but clash with the title by the time they are
// approved.
TEST_P(ReviewRoutesTest, AChangeThatNoLongerFitsItsTitleIsNotApplied) {
    const auto anime = MediaStore(service().database())
                           .create({.type = "ANIME", .originalTitle = "Arcane", .seasons = {{1, 9}}})
                           .text();
    // Both are handed in while the title is still an anime with seasons, so both get past the
    // checks made at that point.
    const auto withSeasons = handIn({{"targetMediaTitleId", anime}, {"studio", "Fortiche"},
        {"seasons", {{{"number", 1}, {"episodeCount", 9}}, {{"number", 2}, {"episodeCount", 9}}}}});
    const auto withType = handIn({{"targetMediaTitleId", anime}, {"type", "ANIME"}, {"releaseYear", 2021}});
    // Staff make it a film meanwhile.
    ASSERT_EQ(patch("/api/v1/media/" + anime + "/type", {{"type", "MOVIE"}}, m_moderatorToken).status, 200);
    // Taken after the switch to a film, because that is the state the refused approvals must leave
    // alone.
    const auto before = title(anime);

    struct Case {
        std::string id;
        const char* message;
    };
    // Seasons no longer suit a film, and ANIME is no longer the title's type, which a change may
    // not alter. The two clashes have separate messages.
    for (const auto& testCase : {Case{withSeasons, kTextSeasonsWithoutSeasons}, Case{withType, kTextTypeNotByChange}}) {
        const auto refused = approve(testCase.id);
        EXPECT_EQ(refused.status, 409) << testCase.message;
        EXPECT_EQ(refused.json()["message"], testCase.message);
    }
    EXPECT_EQ(title(anime), before);
    // A refused approval decides nothing: both stay in the queue, where they can still be
    // rejected, and the submitter hears nothing.
    EXPECT_EQ(queue(), (std::vector<std::string>{withSeasons, withType}));
    EXPECT_TRUE(notifications().empty());
}

// An announcement sets only the date, yet it earns XP, a feed item and a notification.
TEST_P(ReviewRoutesTest, ApprovingAnAnnouncementRecordsTheDateOnTheTitle) {
    const auto before = title(m_series);
    const auto id = handIn({{"targetMediaTitleId", m_series}, {"isAnnouncement", true}, {"announcedDate", "2026-03-05"}});
    // Handing in alone must not write the date; only the approval does.
    EXPECT_EQ(announcedDate(m_series), std::nullopt);

    const auto approved = approve(id);
    ASSERT_EQ(approved.status, 200) << approved.body;
    EXPECT_EQ(announcedDate(m_series), "2026-03-05");
    // The public record is the same as before, although the stored date has changed.
    EXPECT_EQ(title(m_series), before);
    // The submission said nothing about being anonymous, so the flag is false.
    EXPECT_EQ(feed(), (std::vector<FeedRow>{{"ANNOUNCEMENT", m_series, m_userId, false}}));
    EXPECT_EQ(me()["xp"], 95 + kXpForAnnouncement);
    EXPECT_EQ(notifications()[0]["message"], "Deine Ankündigung einer neuen Staffel für „Dark“ wurde freigegeben.");
}

// Covers which notes are accepted, what the submitter is told, and that a rejection leaves the
// catalogue, XP and feed alone.
TEST_P(ReviewRoutesTest, RejectionNeedsAReasonThatReachesTheSubmitter) {
    // Differs in original title and title, so the message below shows which of the two is used.
    const auto newTitle = handIn({{"type", "SERIES"}, {"originalTitle", "Dark"}, {"title", "Dunkel"}});
    const auto change = handIn({{"targetMediaTitleId", m_series}, {"releaseYear", 2001}});
    const auto titlesBefore = catalogueSize();
    const auto seriesBefore = title(m_series);

    // No note, an empty one, one of only white space, and one of 1001 characters, just over the
    // limit.
    const std::pair<nlohmann::json, const char*> badNotes[] = {
        {nlohmann::json::object(), kTextReviewNoteRequired},
        {{{"note", ""}}, kTextReviewNoteRequired},
        {{{"note", " \n "}}, kTextReviewNoteRequired},
        {{{"note", std::string(1001, 'x')}}, kTextReviewNoteTooLong},
    };
    // The same submission is used each time. It must stay undecided, or the proper rejection
    // further down would get 409.
    for (const auto& [body, message] : badNotes) {
        const auto reply = reject(newTitle, body);
        EXPECT_EQ(reply.status, 400) << body.dump().substr(0, 40);
        EXPECT_EQ(reply.json()["message"], message);
    }
    // A note that is not a string is also 400. Only the status is checked, as the message is not
    // one of the two above.
    EXPECT_EQ(reject(newTitle, {{"note", 5}}).status, 400);

    const auto rejected = reject(newTitle, {{"note", "Gibt es schon als „Dark“."}});
    ASSERT_EQ(rejected.status, 200) << rejected.body;
    EXPECT_EQ(rejected.json()["status"], "REJECTED");
    // Exactly 1000 characters are still accepted.
    ASSERT_EQ(reject(change, {{"note", std::string(1000, 'x')}}).status, 200);

    const auto messages = notifications();
    ASSERT_EQ(messages.size(), 2u);
    // The newest message comes first, so index 1 is the rejected new title. It is called by its
    // title "Dunkel", and the note is appended in full.
    EXPECT_EQ(messages[1]["message"], "Deine Einreichung „Dunkel“ wurde abgelehnt: Gibt es schon als „Dark“.");
    // A rejected new title never got into the catalogue, so there is nothing to point to. The
    // rejected change below does name its title.
    EXPECT_FALSE(messages[1].contains("mediaTitleId"));
    EXPECT_EQ(messages[0]["message"], "Deine Änderung an „Dark“ wurde abgelehnt: " + std::string(1000, 'x'));
    EXPECT_EQ(messages[0]["mediaTitleId"], m_series);
    EXPECT_EQ(catalogueSize(), titlesBefore);
    EXPECT_EQ(title(m_series), seriesBefore);
    // Still the 95 points from SetUp: a rejection neither gives nor takes XP.
    EXPECT_EQ(me()["xp"], 95);
    EXPECT_TRUE(feed().empty());
    EXPECT_TRUE(queue().empty());
}

// Covers unknown ids and drafts, for both decisions.
TEST_P(ReviewRoutesTest, OnlySubmissionsAwaitingReviewCanBeDecided) {
    const auto draft = post("/api/v1/submissions", {{"type", "MOVIE"}, {"originalTitle", "Entwurf"}}, m_token)
                           .json()["id"]
                           .get<std::string>();
    struct Case {
        std::string id;
        int status;
        const char* message;
    };
    // The first id is well formed but belongs to nothing, and the second is no number at all; both
    // get the same 404. The draft exists, so it gets 409 instead.
    const Case cases[] = {
        {"999999", 404, kTextSubmissionNotFound},
        {"abc", 404, kTextSubmissionNotFound},
        {draft, 409, kTextNotSubmittedYet},
    };
    for (const auto& testCase : cases) {
        // Approving and rejecting must refuse alike, so both replies are checked against the same
        // case.
        for (const auto& reply : {approve(testCase.id), reject(testCase.id, {{"note", "Nein"}})}) {
            EXPECT_EQ(reply.status, testCase.status) << testCase.id;
            EXPECT_EQ(reply.json()["message"], testCase.message) << testCase.id;
        }
    }
    // The draft stays its author's to edit.
    EXPECT_EQ(patch("/api/v1/submissions/" + draft, {{"type", "MOVIE"}, {"originalTitle", "Noch"}}, m_token).status,
        200);
}

// Shows that an approval is all or nothing, and that a failed one can be tried again once its
// cause is gone.
TEST_P(ReviewRoutesTest, AnApprovalThatFailsHalfwayLeavesEverythingAsItWas) {
    // Handed in with a genre that the catalogue then loses: the title row is written before the
    // genre is found missing.
    MediaStore media(service().database());
    // The genre exists while the two submissions are handed in and is deleted afterwards.
    media.ensureGenre("retro", "Retro");
    // "action" stays in the catalogue, so only the second genre is missing when this is approved.
    const auto newTitle = handIn({{"type", "SERIES"}, {"originalTitle", "Halb"}, {"genres", {"action", "retro"}}});
    // Carries a new year next to the missing genre, so a change applied in part would show in the
    // series' record.
    const auto change = handIn({{"targetMediaTitleId", m_series}, {"releaseYear", 1999}, {"genres", {"retro"}}});
    {
        auto sql = service().database().session();
        *sql << "DELETE FROM genres WHERE slug = 'retro'";
    }
    // Taken after the genre is deleted, so the comparisons see only what the failed approvals do.
    const auto titlesBefore = catalogueSize();
    const auto seriesBefore = title(m_series);

    for (const auto& id : {newTitle, change}) {
        const auto failed = approve(id);
        EXPECT_EQ(failed.status, 409) << id;
        // The message ends with the slug, so staff can see which genre is missing.
        EXPECT_EQ(failed.json()["message"], std::string(kTextGenreMissingPrefix) + "retro");
    }
    EXPECT_EQ(catalogueSize(), titlesBefore);
    // Looks for the title by name as well, so a leftover row would be found even if the search
    // total missed it.
    EXPECT_EQ(media.findByOriginalTitle("SERIES", "Halb"), std::nullopt);
    EXPECT_EQ(title(m_series), seriesBefore);
    // Both are still waiting, in the order they were handed in, which is what lets the approval
    // below succeed.
    EXPECT_EQ(queue(), (std::vector<std::string>{newTitle, change}));
    EXPECT_TRUE(notifications().empty());
    EXPECT_EQ(me()["xp"], 95);
    EXPECT_TRUE(feed().empty());

    // With the genre back, the same submission is approved whole, once.
    media.ensureGenre("retro", "Retro");
    // Only the new title is approved again. The single feed item shows that the earlier attempt
    // left none behind.
    ASSERT_EQ(approve(newTitle).status, 200);
    EXPECT_EQ(catalogueSize(), titlesBefore + 1);
    EXPECT_EQ(feed().size(), 1u);
}

// TEST_P only defines the tests; they run once the suite is instantiated with its parameters, here
// the database backends.
KAVREL_ON_EVERY_BACKEND(ReviewRoutesTest);

} // namespace
} // namespace kavrel::server
