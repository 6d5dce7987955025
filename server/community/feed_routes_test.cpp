/*
 * Drives the two feed routes with HTTP requests and checks paging, refused page numbers,
 * anonymity, and thanks with their rewards and refusals. Each test begins with three signed-in
 * accounts, one of them the contributor, and two titles. It then writes feed items straight into
 * the database, sends requests and compares the replies. What a thanks does for the contributor is
 * read back through the API as well, as experience points and notifications.
 */
#include "server/community/feed_routes.h"

#include "server/community/feed_store.h"
#include "server/db/database.h"
#include "server/db/soci.h"
#include "server/media/media_store.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kavrel::server {
namespace {

constexpr const char* kFeedPath = "/api/v1/community/feed";

class FeedRoutesTest : public testing::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // A skip or a fatal failure in the base SetUp ends only that function, so without this
        // return the lines below would go on without a usable service.
        if (IsSkipped() || HasFailure())
            return;
        // The contributor comes third, so that their id is none of the first items' and titles' ids.
        m_kaiId = createUser("kai@example.com", "a long password");
        m_miaId = createUser("mia@example.com", "a long password");
        m_soraId = createUser("sora@example.com", "a long password");
        // Starting at 40 points rather than 0 shows that a reward is added to what is there: one
        // thanks makes 42, two make 44.
        setProfile(m_soraId, {.displayName = "Sora Secret", .bio = "Reicht Titel ein.", .avatarUrl = "", .xp = 40});
        m_soraToken = login("sora@example.com", "a long password").accessToken;
        m_kaiToken = login("kai@example.com", "a long password").accessToken;
        m_miaToken = login("mia@example.com", "a long password").accessToken;
        MediaStore media(service().database());
        m_title = media.create({.type = "ANIME", .originalTitle = "Sousou no Frieren",
            .translations = {{"de", "Frieren", std::nullopt}}});
        m_otherTitle = media.create({.type = "SERIES", .originalTitle = "Dark"});
    }

    // An item as an approval publishes it.
    FeedItemId addItem(const std::string& kind, TitleId title, UserId user, bool isAnonymous, std::int64_t createdAt) {
        // Writes the row directly, without a submission or its review, so that a test chooses
        // contributor, anonymity and time itself. thanks_count is left to its default.
        auto sql = service().database().session();
        const int anonymous = isAnonymous ? 1 : 0;
        FeedItemId id;
        *sql << "INSERT INTO community_feed_items (kind, media_title_id, user_id, is_anonymous, created_at) "
                "VALUES (:kind, :title, :user, :anonymous, :at) RETURNING id",
            soci::use(kind), soci::use(title), soci::use(user), soci::use(anonymous), soci::use(createdAt),
            soci::into(id);
        return id;
    }

    std::string thanksPath(FeedItemId id) const { return std::string(kFeedPath) + "/" + id.text() + "/thanks"; }
    testing::HttpReply thank(FeedItemId id, const std::string& token) { return send("POST", thanksPath(id), "", token); }

    std::int64_t xpOf(const std::string& token) { return get("/api/v1/users/me", token).json()["profile"]["xp"]; }
    nlohmann::json notificationsOf(const std::string& token) { return get("/api/v1/notifications", token).json(); }

    UserId m_soraId;
    UserId m_kaiId;
    UserId m_miaId;
    std::string m_soraToken;
    std::string m_kaiToken;
    std::string m_miaToken;
    TitleId m_title;
    TitleId m_otherTitle;
};

TEST_P(FeedRoutesTest, AnswersPagesNewestFirstToEveryone) {
    EXPECT_EQ(get(kFeedPath).json(),
        nlohmann::json({{"items", nlohmann::json::array()}, {"page", 1}, {"pageSize", kFeedPageSize}, {"hasMore", false}}));

    // Pairs share a second: there the later item is the newer one.
    const std::int64_t start = 1'700'000'000;
    // Kept in the order the feed should answer: each new item goes to the front, since it is newer
    // than, or as old as, the one before and has the later id.
    std::vector<FeedItemId> newestFirst;
    // The integer division makes the pairs: indexes 4 and 5 both get start + 120 seconds, so only
    // the id can order them. The 25 items fill one page of 20 and leave five for the second.
    for (int index = 0; index < kFeedPageSize + 5; ++index)
        newestFirst.insert(newestFirst.begin(),
            addItem(index % 2 ? "NEW_TITLE" : "ANNOUNCEMENT", index % 3 ? m_otherTitle : m_title, m_soraId, false,
                start + index / 2 * 60));

    const auto first = get(kFeedPath);
    ASSERT_EQ(first.status, 200) << first.body;
    const auto page1 = first.json();
    const auto page2 = get(std::string(kFeedPath) + "?page=2").json();
    ASSERT_EQ(page1["items"].size(), static_cast<std::size_t>(kFeedPageSize));
    ASSERT_EQ(page2["items"].size(), 5u);
    EXPECT_EQ(page1["hasMore"], true);
    EXPECT_EQ(page2["hasMore"], false);
    EXPECT_EQ(page2["page"], 2);
    // Reads both pages as one list, so that an item lost or repeated between them shows. Positions
    // 19 and 20 are the items made at indexes 5 and 4, which share a second: the page boundary
    // falls inside a tie.
    for (int index = 0; index < kFeedPageSize + 5; ++index) {
        const auto& item = index < kFeedPageSize ? page1["items"][index] : page2["items"][index - kFeedPageSize];
        EXPECT_EQ(item["id"], newestFirst[static_cast<std::size_t>(index)].text()) << index;
    }
    // A page past the end is no error; it answers an empty list. An empty page parameter, below,
    // counts as page 1.
    EXPECT_EQ(get(std::string(kFeedPath) + "?page=3").json()["items"], nlohmann::json::array());
    EXPECT_EQ(get(std::string(kFeedPath) + "?page=").json(), page1);

    // The newest item: index 24, an announcement about the first title, at start + 12 minutes.
    const auto& newest = page1["items"][0];
    EXPECT_EQ(newest["kind"], "ANNOUNCEMENT");
    EXPECT_EQ(newest["mediaTitle"]["id"], m_title.text());
    EXPECT_EQ(newest["mediaTitle"]["translations"][0]["title"], "Frieren");
    EXPECT_EQ(newest["mediaTitle"]["type"], "ANIME");
    EXPECT_EQ(newest["user"], nlohmann::json::parse(R"({"id": ")" + m_soraId.text() + R"(", "username": "sora",
        "profile": {"displayName": "Sora Secret", "bio": "Reicht Titel ein.", "avatarUrl": null, "level": 1,
                    "xp": 40}})"));
    EXPECT_EQ(newest["isAnonymous"], false);
    EXPECT_EQ(newest["thanksCount"], 0);
    EXPECT_EQ(newest["updatedAt"], "2023-11-14T22:25:20Z");
    // Looks through the whole body, so an e-mail address of an account would be found in whatever
    // field it turned up.
    EXPECT_EQ(first.body.find("@example.com"), std::string::npos);
}

TEST_P(FeedRoutesTest, RefusesPagesThatAreNoPageNumber) {
    addItem("NEW_TITLE", m_title, m_soraId, false, 1'700'000'000);
    // Values below the range, signs, letters, fractions and exponents, the first number above
    // kMaxFeedPage, and one too large for 64 bits.
    for (const auto* page : {"0", "-1", "abc", "2.5", "1e3", "1000001", "99999999999999999999999"}) {
        const auto reply = get(std::string(kFeedPath) + "?page=" + page);
        EXPECT_EQ(reply.status, 400) << page;
        EXPECT_EQ(reply.json()["message"], kTextBadFeedPage) << page;
    }
    // The highest page itself is accepted. Its offset is 999,999 * 20 = 19,999,980, far past the
    // single item, so the list is empty.
    EXPECT_EQ(get(std::string(kFeedPath) + "?page=1000000").json()["items"], nlohmann::json::array());
}

TEST_P(FeedRoutesTest, AnAnonymousItemNeverShowsItsContributor) {
    const auto anonymous = addItem("NEW_TITLE", m_title, m_soraId, true, 1'700'000'000);
    // A named item, 100 seconds newer, puts the anonymous one at index 1 and shows that the feed
    // still names other contributors.
    addItem("NEW_TITLE", m_otherTitle, m_kaiId, false, 1'700'000'100);

    ASSERT_EQ(thank(anonymous, m_kaiToken).status, 200);
    // The empty token asks as a visitor, the other as the user who has just thanked for the item.
    for (const auto& token : {std::string(), m_kaiToken}) {
        const auto reply = get(kFeedPath, token);
        const auto items = reply.json()["items"];
        ASSERT_EQ(items.size(), 2u);
        const auto& item = items[1];
        EXPECT_EQ(item["id"], anonymous.text());
        EXPECT_EQ(item["isAnonymous"], true);
        EXPECT_TRUE(item["user"].is_null());
        EXPECT_EQ(item["thanksCount"], 1);
        EXPECT_EQ(item["mediaTitle"]["id"], m_title.text());
        // Nothing else of the item names the contributor, not even by id.
        const auto text = item.dump();
        // The id is searched for with its quotes, as JSON writes it; the bare digits could also
        // match inside another id or a time.
        for (const auto& revealing : {std::string("sora"), std::string("Sora Secret"), std::string("Reicht Titel"),
                 "\"" + m_soraId.text() + "\""})
            EXPECT_EQ(text.find(revealing), std::string::npos) << revealing << " in " << text;
        // The named item belongs to someone else, so the contributor's name has no place anywhere
        // in the answer.
        EXPECT_EQ(reply.body.find("sora"), std::string::npos) << reply.body;
    }
    // The contributor is still thanked, without anyone learning who it is.
    EXPECT_EQ(xpOf(m_soraToken), 40 + kXpPerThanks);
}

TEST_P(FeedRoutesTest, ThanksCountOncePerUserAndRewardTheContributor) {
    const auto item = addItem("NEW_TITLE", m_title, m_soraId, false, 1'700'000'000);
    // Counted beforehand instead of taken as zero, so the checks below see only what the thanks
    // add.
    const auto notificationsBefore = notificationsOf(m_soraToken).size();

    const auto first = thank(item, m_kaiToken);
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.json(), nlohmann::json({{"thanksCount", 1}}));
    EXPECT_EQ(xpOf(m_soraToken), 40 + kXpPerThanks);
    const auto notifications = notificationsOf(m_soraToken);
    ASSERT_EQ(notifications.size(), notificationsBefore + 1);
    // The message names the title by its German translation, not by the original "Sousou no
    // Frieren".
    EXPECT_EQ(notifications[0]["message"], "kai hat sich für deinen Beitrag „Frieren“ bedankt.");
    EXPECT_EQ(notifications[0]["mediaTitleId"], m_title.text());

    // A second thanks of the same user answers the count as it is and changes nothing.
    const auto again = thank(item, m_kaiToken);
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.json(), nlohmann::json({{"thanksCount", 1}}));
    EXPECT_EQ(xpOf(m_soraToken), 40 + kXpPerThanks);
    EXPECT_EQ(notificationsOf(m_soraToken).size(), notificationsBefore + 1);

    EXPECT_EQ(thank(item, m_miaToken).json(), nlohmann::json({{"thanksCount", 2}}));
    EXPECT_EQ(xpOf(m_soraToken), 40 + 2 * kXpPerThanks);

    // Never for one's own item.
    const auto own = thank(item, m_soraToken);
    EXPECT_EQ(own.status, 403);
    EXPECT_EQ(own.json()["message"], kTextThanksOwnItem);
    EXPECT_EQ(xpOf(m_soraToken), 40 + 2 * kXpPerThanks);
    EXPECT_EQ(get(kFeedPath).json()["items"][0]["thanksCount"], 2);
    // The one who thanks gains nothing.
    EXPECT_EQ(xpOf(m_kaiToken), 0);
}

// Six requests for the same user and item race each other. One of them inserts the thanks and the
// others meet the existing key, yet all answer 200, because a repeated thanks is no error. The
// count must end at 1 and the points at 42.
TEST_P(FeedRoutesTest, ThanksOfOneUserAtOnceCountOnce) {
    const auto item = addItem("NEW_TITLE", m_title, m_soraId, false, 1'700'000'000);
    // Sized before the threads start: each thread writes only its own element and the vector never
    // reallocates, so no lock is needed.
    std::vector<int> statuses(6);
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < statuses.size(); ++index)
        threads.emplace_back([&, index] { statuses[index] = thank(item, m_kaiToken).status; });
    // The statuses, the count and the points may be read only after every thread has ended.
    for (auto& thread : threads)
        thread.join();
    for (const auto status : statuses)
        EXPECT_EQ(status, 200);
    EXPECT_EQ(get(kFeedPath).json()["items"][0]["thanksCount"], 1);
    EXPECT_EQ(xpOf(m_soraToken), 40 + kXpPerThanks);
}

TEST_P(FeedRoutesTest, RefusedThanksChangeNothing) {
    const auto item = addItem("NEW_TITLE", m_title, m_soraId, false, 1'700'000'000);
    // Whether the route cannot read the id or the store finds no item for it, the client gets the
    // same 404 and the same text.
    for (const auto* id : {"999999", "0", "abc", "1;DROP"}) {
        const auto reply = send("POST", std::string(kFeedPath) + "/" + id + "/thanks", "", m_kaiToken);
        EXPECT_EQ(reply.status, 404) << id;
        EXPECT_EQ(reply.json()["message"], kTextFeedItemNotFound) << id;
    }
    EXPECT_EQ(thank(item, "").status, 401);
    EXPECT_EQ(thank(item, "not a token").status, 401);

    // An item whose title was deleted went with it, and its thanks.
    ASSERT_EQ(thank(item, m_kaiToken).status, 200);
    {
        // The inner block gives the session back, with its transaction committed, before the next
        // requests need the database.
        auto sql = service().database().session();
        WriteTransaction transaction(*sql, service().database().backend());
        ASSERT_TRUE(deleteTitle(*sql, m_title));
        transaction.commit();
    }
    EXPECT_EQ(thank(item, m_miaToken).status, 404);
    EXPECT_EQ(get(kFeedPath).json()["items"], nlohmann::json::array());
    // The points stay with the contributor although the item and its thanks are gone; the refused
    // second thanks added none.
    EXPECT_EQ(xpOf(m_soraToken), 40 + kXpPerThanks);
    auto sql = service().database().session();
    // Starts at -1, so that a query that stored nothing could not pass for a count of zero.
    std::int64_t thanks = -1;
    *sql << "SELECT COUNT(*) FROM community_feed_thanks", soci::into(thanks);
    EXPECT_EQ(thanks, 0);
}

KAVREL_ON_EVERY_BACKEND(FeedRoutesTest);

} // namespace
} // namespace kavrel::server
