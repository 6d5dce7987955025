/*
 * Drives the notification endpoints over HTTP as one signed-in user while a second user's
 * notifications lie beside them, so a handler or query that ignored the owner would show up as a
 * wrong list, count or read flag. Notifications are written straight through NotificationStore,
 * and the replies are checked by status and JSON. A derived fixture shrinks the page size to test
 * the list's limit.
 */
#include "server/notifications/notification_store.h"

#include "server/common/time.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

namespace kavrel::server {
namespace {

class NotificationRoutesTest : public testing::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // A skip or fatal failure in GoogleTest only returns from the function it occurs in, so
        // the base SetUp can come back without a usable service. Going on would only pile up
        // follow-on errors.
        if (IsSkipped() || HasFailure())
            return;
        m_userId = createUser("sora@example.com", "a long password");
        m_otherId = createUser("kai@example.com", "a long password");
        m_token = login("sora@example.com", "a long password").accessToken;
    }

    // The routes read and mark but create nothing, so tests write through the store. The caller
    // passes createdAt, which lets a test fix both the order and the expected timestamp.
    NotificationId add(UserId userId, const std::string& message, std::optional<TitleId> title, std::int64_t createdAt) {
        return NotificationStore(service().database()).add(userId, message, title, createdAt);
    }

    UserId m_userId;
    UserId m_otherId;
    std::string m_token;
};

TEST_P(NotificationRoutesTest, ListsOwnNotificationsNewestFirst) {
    const auto older = add(m_userId, "Älter", std::nullopt, 1'700'000'000);
    // One hour after the older one: 1'700'000'000 is 22:13:20 UTC, and 3600 seconds more give
    // 23:13:20, the two createdAt values expected below.
    const auto newer = add(m_userId, "Neue Folge", TitleId{17}, 1'700'003'600);
    // The latest of the three, so it would come first if the list were not limited to the token's
    // user.
    add(m_otherId, "Nicht für dich", std::nullopt, 1'700'009'999);

    const auto reply = get("/api/v1/notifications", m_token);
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json(), nlohmann::json::parse(R"([
        {"id": ")" + newer.text() + R"(", "message": "Neue Folge", "isRead": false,
         "mediaTitleId": "17", "createdAt": "2023-11-14T23:13:20Z"},
        {"id": ")" + older.text() + R"(", "message": "Älter", "isRead": false,
         "createdAt": "2023-11-14T22:13:20Z"}
    ])"));
}

TEST_P(NotificationRoutesTest, MarksReadOnlyOwnNotifications) {
    const auto mine = add(m_userId, "Meine", std::nullopt, nowSeconds());
    add(m_userId, "Zweite", std::nullopt, nowSeconds());
    const auto theirs = add(m_otherId, "Fremde", std::nullopt, nowSeconds());
    EXPECT_EQ(get("/api/v1/notifications/unread-count", m_token).json(), nlohmann::json({{"count", 2}}));

    // The client sends no body but its JSON content type.
    const auto read = send("PATCH", "/api/v1/notifications/" + mine.text() + "/read", "", m_token);
    ASSERT_EQ(read.status, 200) << read.body;
    EXPECT_EQ(read.json()["isRead"], true);
    EXPECT_EQ(get("/api/v1/notifications/unread-count", m_token).json()["count"], 1);

    // Another user's id, an unused id and two texts that are no id get the same answer, so the
    // reply does not tell whether a foreign notification exists.
    for (const auto& id : {theirs.text(), std::string("999999"), std::string("abc"), std::string("1;2")}) {
        const auto refused = send("PATCH", "/api/v1/notifications/" + id + "/read", "", m_token);
        EXPECT_EQ(refused.status, 404) << id;
        EXPECT_EQ(refused.json()["message"], "Benachrichtigung nicht gefunden") << id;
    }
    EXPECT_EQ(NotificationStore(service().database()).unreadCount(m_otherId), 1);
}

TEST_P(NotificationRoutesTest, ReadAllMarksEveryOwnNotification) {
    add(m_userId, "Eins", std::nullopt, nowSeconds());
    add(m_userId, "Zwei", TitleId{3}, nowSeconds());
    add(m_otherId, "Fremde", std::nullopt, nowSeconds());

    const auto reply = send("PATCH", "/api/v1/notifications/read-all", "", m_token);
    ASSERT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.json().is_object());
    EXPECT_EQ(get("/api/v1/notifications/unread-count", m_token).json()["count"], 0);
    for (const auto& notification : get("/api/v1/notifications", m_token).json())
        EXPECT_EQ(notification["isRead"], true);
    EXPECT_EQ(NotificationStore(service().database()).unreadCount(m_otherId), 1);
}

TEST_P(NotificationRoutesTest, EveryRouteNeedsASignedInUser) {
    EXPECT_EQ(get("/api/v1/notifications").status, 401);
    EXPECT_EQ(get("/api/v1/notifications/unread-count").status, 401);
    EXPECT_EQ(send("PATCH", "/api/v1/notifications/1/read").status, 401);
    EXPECT_EQ(send("PATCH", "/api/v1/notifications/read-all").status, 401);
}

// A TEST_P body runs only for an instantiated suite, so this fixture and the one derived from it
// each need their own line.
KAVREL_ON_EVERY_BACKEND(NotificationRoutesTest);

class NotificationPageTest : public NotificationRoutesTest {
protected:
    // Three notifications are enough to overflow a page of two.
    void configure(ServiceConfig& config) override { config.limits.notificationPageSize = 2; }
};

TEST_P(NotificationPageTest, TheListAnswersOnlyTheNewestPage) {
    // Its id is not kept, because the oldest of the three is the one the page must drop.
    add(m_userId, "Erste", std::nullopt, 1'700'000'000);
    const auto second = add(m_userId, "Zweite", std::nullopt, 1'700'000'100);
    const auto third = add(m_userId, "Dritte", std::nullopt, 1'700'000'200);

    const auto reply = get("/api/v1/notifications", m_token);
    ASSERT_EQ(reply.status, 200);
    ASSERT_EQ(reply.json().size(), 2u);
    EXPECT_EQ(reply.json()[0]["id"], third.text());
    EXPECT_EQ(reply.json()[1]["id"], second.text());
}

KAVREL_ON_EVERY_BACKEND(NotificationPageTest);

} // namespace
} // namespace kavrel::server
