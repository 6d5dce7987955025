/*
 * Runs the demo seeding against a live service and judges the result as a client would, through
 * the HTTP API. Each service-backed case seeds twice and signs in with the passwords of the second
 * run, because those are the ones that run answered. Exact counts of submissions, feed items,
 * groups and notices then show that repeating the seed adds no rows, while lower bounds leave the
 * demo data room to grow. Cover drawing is tested on its own, without a service.
 */
#include "server/demo/demo_seed.h"

#include "server/demo/cover_art.h"
#include "server/demo/demo_catalogue.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace kavrel::server {
namespace {

// Fixture for the cases that need a running service; its helper reads the catalogue over HTTP, so
// a title counts only if the search endpoint lists it.
class DemoSeedTest : public testing::ServiceTest {
protected:
    // Every catalogue title, in search order.
    nlohmann::json catalogue() {
        nlohmann::json all = nlohmann::json::array();
        // Pages start at 1 and the loop ends at the first page with fewer than 50 items. With 60
        // titles it reads 50 and then 10; with exactly 100 it needs a third, empty page to know it
        // is done.
        for (int page = 1;; ++page) {
            const auto body = get("/api/v1/media/search?pageSize=50&page=" + std::to_string(page)).json();
            const auto& items = body["items"];
            for (const auto& item : items)
                all.push_back(item);
            if (items.size() < 50)
                return all;
        }
    }
};

// The initial is the first ASCII letter or digit that is not part of a tag, in upper case: the
// second name gives F from the text, not B from the tag around it. A name without such a character
// gives '\0'.
TEST(CoverArt, DrawsAPngWithTheInitialOfTheNameOutsideMarkup) {
    EXPECT_EQ(coverInitial("frieren"), 'F');
    EXPECT_EQ(coverInitial("<b>\"fate\"</b>"), 'F');
    EXPECT_EQ(coverInitial("2001"), '2');
    EXPECT_EQ(coverInitial("葬送的芙莉莲"), '\0');
    const auto png = renderCoverPng('F', 7);
    // An assertion that ends the test, because substr below throws when its start lies beyond the
    // end of a short string.
    ASSERT_GT(png.size(), 100u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // A PNG opens with an 8-byte signature and the 4-byte length of its first chunk, so that
    // chunk's type stands at offset 12. The closing IEND chunk has no data, which leaves its type
    // and 4-byte checksum as the last 8 bytes.
    EXPECT_EQ(png.substr(12, 4), "IHDR");
    EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
    // The same letter with another second argument has to give a different picture.
    EXPECT_NE(renderCoverPng('F', 8), png);
}

// The catalogue is read after each run and compared as whole JSON, so a changed id, cover address,
// translation or order fails the test just as a duplicated title would.
TEST_P(DemoSeedTest, BuildsTheCatalogueOnceWithCoversAndDemoLibraries) {
    seedDemo(service().database(), dataDir());
    const auto firstCatalogue = catalogue();
    // A second run only gives the accounts new passwords.
    const auto accounts = seedDemo(service().database(), dataDir());
    const auto titles = catalogue();
    EXPECT_EQ(titles, firstCatalogue);
    ASSERT_GE(titles.size(), 60u);

    std::set<std::string> kinds;
    int withoutTranslations = 0;
    int withCover = 0;
    std::size_t comments = 0;
    std::set<std::string> languages;
    // A catalogue a new user meets first: no text in it looks like markup or script.
    const auto looksLikeMarkup = [](const nlohmann::json& text) {
        // Null counts as clean text, since optional fields such as the studio may be absent. One
        // angle bracket anywhere in a string is enough to fail.
        return text.is_string() && text.get<std::string>().find_first_of("<>") != std::string::npos;
    };
    for (const auto& title : titles) {
        // A title without an anime format counts as SERIES, and the format is added for anime
        // only: an anime with a null format gives "ANIME/SERIES", a film outside anime plain
        // "MOVIE".
        const auto format = title["animeFormat"].is_string() ? title["animeFormat"].get<std::string>() : "SERIES";
        kinds.insert(title["type"].get<std::string>() + (title["type"] == "ANIME" ? "/" + format : ""));
        withoutTranslations += title["translations"].empty() ? 1 : 0;
        EXPECT_FALSE(looksLikeMarkup(title["originalTitle"]) || looksLikeMarkup(title["studio"])) << title;
        for (const auto& translation : title["translations"]) {
            languages.insert(translation["language"].get<std::string>());
            EXPECT_FALSE(looksLikeMarkup(translation["title"]) || looksLikeMarkup(translation["description"]))
                << title;
        }
        for (const auto& comment : get("/api/v1/media/" + title["id"].get<std::string>() + "/comments").json()) {
            ++comments;
            EXPECT_FALSE(looksLikeMarkup(comment["content"])) << comment;
        }
        // Titles may lack a cover; the count below only asks for more than 50 with one. Each
        // address that is given must answer with a real image.
        if (!title["coverUrl"].is_string())
            continue;
        ++withCover;
        const auto cover = get(title["coverUrl"].get<std::string>());
        EXPECT_EQ(cover.status, 200) << title["coverUrl"];
        EXPECT_EQ(cover.header("Content-Type"), "image/png");
        // Byte 0 of a PNG is not printable, so the readable part of the signature is compared from
        // byte 1.
        EXPECT_EQ(cover.body.substr(1, 3), "PNG");
    }
    EXPECT_TRUE(kinds.contains("ANIME/SERIES"));
    EXPECT_TRUE(kinds.contains("ANIME/MOVIE"));
    EXPECT_TRUE(kinds.contains("SERIES"));
    EXPECT_TRUE(kinds.contains("MOVIE"));
    EXPECT_GT(withoutTranslations, 0);
    EXPECT_GE(languages.size(), 4u);
    EXPECT_GT(withCover, 50);
    EXPECT_GE(comments, 5u);

    const auto genres = get("/api/v1/genres").json();
    // The extra genre has to come last in the list, and the search below has to find at least one
    // title under its slug.
    EXPECT_EQ(genres.back()["slug"], kDemoExtraGenreSlug);
    EXPECT_FALSE(catalogue().empty());
    EXPECT_GT(get(std::string("/api/v1/media/search?genre=") + kDemoExtraGenreSlug).json()["total"], 0);

    // The demo user's library: watching titles, several statuses, ratings and favourites; one
    // title with its seasons stored out of order.
    const auto user = std::find_if(accounts.begin(), accounts.end(), [](const auto& account) { return account.role == "USER"; });
    ASSERT_NE(user, accounts.end());
    // The login also proves that the password answered by the second run is the one now in force.
    const auto token = login(user->email, user->password).accessToken;
    EXPECT_FALSE(get("/api/v1/library?status=WATCHING", token).json().empty());
    const auto library = get("/api/v1/library", token).json();
    std::set<std::string> statuses;
    int rated = 0;
    int favourites = 0;
    bool seasonsOutOfOrder = false;
    for (const auto& entry : library) {
        statuses.insert(entry["status"].get<std::string>());
        rated += entry["rating"].is_number() ? 1 : 0;
        favourites += entry["isFavorite"].get<bool>() ? 1 : 0;
        const auto seasons = get("/api/v1/media/" + entry["mediaTitle"]["id"].get<std::string>()).json()["seasons"];
        // Compares each season with the one before it, so 2 followed by 1 sets the flag, and once
        // set it stays set. Titles with no season or a single one leave it alone.
        for (std::size_t index = 1; index < seasons.size(); ++index)
            seasonsOutOfOrder = seasonsOutOfOrder || seasons[index]["number"] < seasons[index - 1]["number"];
    }
    EXPECT_GE(statuses.size(), 8u);
    EXPECT_GT(rated, 5);
    EXPECT_GT(favourites, 2);
    EXPECT_TRUE(seasonsOutOfOrder);
    EXPECT_GE(get("/api/v1/library?type=MOVIE", token).json().size(), 3u);

    // Ratings of several users and comments meet on the first demo title.
    const auto frieren = get("/api/v1/media/search?q=frieren").json()["items"][0]["id"].get<std::string>();
    const auto detail = get("/api/v1/media/" + frieren).json();
    EXPECT_GE(detail["ratingCount"], 3);
    EXPECT_GE(get("/api/v1/media/" + frieren + "/comments").json().size(), 2u);

    const auto notifications = get("/api/v1/notifications", token).json();
    // Not every notification concerns a title, but one that does must lead to a page that exists.
    for (const auto& notification : notifications)
        if (notification.contains("mediaTitleId")) {
            EXPECT_EQ(get("/api/v1/media/" + notification["mediaTitleId"].get<std::string>()).status, 200);
        }
}

// Submissions are seeded once and stay PENDING. The case first reads the queue as a moderator and
// then approves all of it, which shows that the seeded data passes the same checks as a real
// submission.
TEST_P(DemoSeedTest, LeavesSubmissionsOfEveryKindAwaitingReviewOnce) {
    seedDemo(service().database(), dataDir());
    const auto accounts = seedDemo(service().database(), dataDir());
    const auto moderator = std::find_if(
        accounts.begin(), accounts.end(), [](const auto& account) { return account.role == "MODERATOR"; });
    ASSERT_NE(moderator, accounts.end());
    const auto queue = get("/api/v1/admin/submissions", login(moderator->email, moderator->password).accessToken);
    ASSERT_EQ(queue.status, 200) << queue.body;

    // Comparing the whole map catches a missing kind and an unexpected one as well as a wrong
    // count; six submissions are expected in total.
    std::map<std::string, int> kinds;
    for (const auto& submission : queue.json()) {
        ++kinds[submission["kind"].get<std::string>()];
        EXPECT_EQ(submission["status"], "PENDING");
        if (submission["kind"] == "EDIT_TITLE") {
            // Prefilled from the title, as the wizard sends it.
            EXPECT_TRUE(submission["data"].contains("originalTitle")) << submission["data"];
        }
    }
    // The second run added none.
    EXPECT_EQ(kinds, (std::map<std::string, int>{{"NEW_TITLE", 2}, {"EDIT_TITLE", 2}, {"ANNOUNCEMENT", 2}}));
    // Each one is complete enough to approve.
    const auto token = login(moderator->email, moderator->password).accessToken;
    // Walks the queue as it was answered before the first approval, so submissions leaving the
    // queue do not disturb the loop.
    for (const auto& submission : queue.json()) {
        const auto path = "/api/v1/admin/submissions/" + submission["id"].get<std::string>() + "/approve";
        const auto approved = post(path, nlohmann::json::object(), token);
        EXPECT_EQ(approved.status, 200) << approved.body;
    }
}

// Covers three stages of an ongoing season: running, announced and complete. Library entries
// outside this mode carry a null ongoingInfo and are left out of the map.
TEST_P(DemoSeedTest, PutsThreeTitlesInOngoingModeOnce) {
    seedDemo(service().database(), dataDir());
    const auto accounts = seedDemo(service().database(), dataDir());
    const auto user = std::find_if(accounts.begin(), accounts.end(), [](const auto& account) { return account.role == "USER"; });
    ASSERT_NE(user, accounts.end());
    const auto token = login(user->email, user->password).accessToken;
    std::map<std::string, nlohmann::json> ongoing;
    for (const auto& entry : get("/api/v1/library", token).json())
        if (!entry["ongoingInfo"].is_null())
            ongoing[entry["mediaTitle"]["originalTitle"].get<std::string>()] = entry;
    // Checked before the lookups below, because operator[] on the map adds an entry for a name it
    // lacks. Such additions would not invalidate the references already taken into the map.
    ASSERT_EQ(ongoing.size(), 3u);

    // Running, with a banner for the user and a countdown.
    const auto& running = ongoing["Dungeon Meshi"];
    EXPECT_EQ(running["status"], "NEW_SEASON_AVAILABLE");
    EXPECT_EQ(running["ongoingInfo"]["newEpisodesForUser"], 5);
    EXPECT_TRUE(running["ongoingInfo"]["nextEpisodeAt"].is_string());
    // Announced: a countdown to the date.
    const auto& announced = ongoing["Vinland Saga"];
    EXPECT_EQ(announced["status"], "SEASON_ANNOUNCED");
    // No episode is out yet, so none can be new to the user, though the countdown is already
    // there.
    EXPECT_EQ(announced["ongoingInfo"]["newEpisodesForUser"], 0);
    EXPECT_TRUE(announced["ongoingInfo"]["nextEpisodeAt"].is_string());
    // Complete: all twelve episodes of season 2 new to a user in season 1, and nothing more to come.
    const auto& complete = ongoing["Ousama Ranking"];
    // The whole object is compared, so nextEpisodeAt has to be present and null, and an additional
    // field would fail the test.
    EXPECT_EQ(complete["ongoingInfo"], nlohmann::json::parse(R"({"newEpisodesForUser": 12, "nextEpisodeAt": null})"));

    const auto moderator = std::find_if(
        accounts.begin(), accounts.end(), [](const auto& account) { return account.role == "MODERATOR"; });
    const auto staffToken = login(moderator->email, moderator->password).accessToken;
    const auto record = get("/api/v1/admin/ongoing-release/" + running["mediaTitle"]["id"].get<std::string>(), staffToken);
    ASSERT_EQ(record.status, 200) << record.body;
    EXPECT_EQ(record.json()["ongoingStatus"], "ACTIVE");
    // The release is active again, yet its one pause stays on record.
    EXPECT_EQ(record.json()["pauses"].size(), 1u);

    // The second run notified no one again.
    int activationNotices = 0;
    // Matches only the start of the message, up to the first word of the title, so the wording
    // after it can change without touching this test.
    for (const auto& notification : get("/api/v1/notifications", token).json())
        activationNotices += notification["message"].get<std::string>().starts_with("Staffel 2 von „Delicious") ? 1 : 0;
    EXPECT_EQ(activationNotices, 1);
}

// Checks the public feed without a token and then that thanks are counted once per user. The
// totals are exact: six items, one of them anonymous, with eight thanks between them.
TEST_P(DemoSeedTest, PublishesAFeedWithOneAnonymousContributionAndThanksOnce) {
    seedDemo(service().database(), dataDir());
    const auto accounts = seedDemo(service().database(), dataDir());

    const auto feed = get("/api/v1/community/feed").json()["items"];
    ASSERT_EQ(feed.size(), 6u) << feed.dump();
    int anonymous = 0;
    int thanks = 0;
    std::set<std::string> contributors;
    for (const auto& item : feed) {
        EXPECT_TRUE(item["mediaTitle"].is_object());
        thanks += item["thanksCount"].get<int>();
        if (item["isAnonymous"] == true) {
            ++anonymous;
            // An anonymous item must not reveal its contributor, so the user is null and is not
            // read here.
            EXPECT_TRUE(item["user"].is_null());
        } else {
            contributors.insert(item["user"]["username"].get<std::string>());
        }
    }
    EXPECT_EQ(anonymous, 1);
    EXPECT_EQ(thanks, 8);
    EXPECT_GE(contributors.size(), 3u);
    EXPECT_EQ(feed[0]["user"]["username"], "demo_user");

    // The demo user has thanked for the moderator's announcement already: a second thanks changes nothing.
    const auto user = std::find_if(accounts.begin(), accounts.end(), [](const auto& account) { return account.role == "USER"; });
    const auto token = login(user->email, user->password).accessToken;
    const auto announcement = std::find_if(feed.begin(), feed.end(), [](const auto& item) {
        return item["kind"] == "ANNOUNCEMENT" && item["user"]["username"] == "demo_moderator";
    });
    ASSERT_NE(announcement, feed.end());
    // The count is compared with the one in the feed read earlier: a repeated thanks succeeds with
    // 200 but leaves the number as it was.
    const auto again = send("POST", "/api/v1/community/feed/" + (*announcement)["id"].get<std::string>() + "/thanks", "", token);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.json()["thanksCount"], (*announcement)["thanksCount"]);
}

// Compares friendships, the open request and the group with the texts of the notifications, so
// that a seeded message cannot speak of something the service does not hold.
TEST_P(DemoSeedTest, MakesTheDemoAccountsFriendsWithAGroupAsTheirNotificationsSay) {
    seedDemo(service().database(), dataDir());
    const auto accounts = seedDemo(service().database(), dataDir());
    const auto user = std::find_if(accounts.begin(), accounts.end(), [](const auto& account) { return account.role == "USER"; });
    ASSERT_NE(user, accounts.end());
    const auto token = login(user->email, user->password).accessToken;

    std::set<std::string> friends;
    for (const auto& friendship : get("/api/v1/friends", token).json())
        friends.insert(friendship["friend"]["username"].get<std::string>());
    EXPECT_EQ(friends, (std::set<std::string>{"demo_admin", "demo_moderator"}));
    const auto requests = get("/api/v1/friends/requests", token).json();
    ASSERT_EQ(requests.size(), 1u);
    const auto requester = requests[0]["from"]["username"].get<std::string>();

    // Exactly one group, also after the second run, with members and shared titles.
    const auto groups = get("/api/v1/groups", token).json();
    ASSERT_EQ(groups.size(), 1u);
    const auto groupId = groups[0]["id"].get<std::string>();
    EXPECT_EQ(groups[0]["myRole"], "MEMBER");
    EXPECT_GE(groups[0]["_count"]["members"], 3);
    const auto posts = get("/api/v1/groups/" + groupId + "/posts", token).json();
    ASSERT_GE(posts.size(), 3u);
    // Posts come newest first. The timestamps are compared as text, which follows time as long as
    // they share one format with the largest unit in front.
    EXPECT_GE(posts[0]["createdAt"].get<std::string>(), posts[1]["createdAt"].get<std::string>());

    // What the bell says is what the service holds.
    int spoken = 0;
    for (const auto& notification : get("/api/v1/notifications", token).json()) {
        const auto message = notification["message"].get<std::string>();
        if (message.ends_with(" hat dir eine Freundschaftsanfrage geschickt.")) {
            // The message begins with the username, so everything before the first space is
            // compared; this relies on demo usernames without spaces.
            EXPECT_EQ(message.substr(0, message.find(' ')), requester);
            ++spoken;
        }
        if (message.ends_with(" hat deine Freundschaftsanfrage angenommen.")) {
            EXPECT_TRUE(friends.contains(message.substr(0, message.find(' ')))) << message;
            ++spoken;
        }
        if (message.starts_with("Du wurdest zur Gruppe „")) {
            EXPECT_EQ(message, "Du wurdest zur Gruppe „" + groups[0]["name"].get<std::string>() + "“ hinzugefügt.");
            ++spoken;
        }
    }
    // Guards against the checks above passing because no message matched, and against a second run
    // sending the same notices again.
    EXPECT_EQ(spoken, 3);

    // Comes last because accepting changes the friends and requests that were compared above.
    const auto accepted = post("/api/v1/friends/" + requests[0]["friendshipId"].get<std::string>() + "/accept",
        nlohmann::json::object(), token);
    EXPECT_EQ(accepted.status, 200) << accepted.body;
}

// Parameterised cases run only once they are instantiated, here for the storage backends; the
// cover test is a plain TEST and runs once.
KAVREL_ON_EVERY_BACKEND(DemoSeedTest);

} // namespace
} // namespace kavrel::server
