/*
 * Tests the write allowances over HTTP, with the limits lowered to two so that a few requests use
 * up a window. The fixture prepares two writers and everything their writes refer to: groups,
 * strangers, a title and a feed item. One helper sends a valid write of a given kind, so a refusal
 * can be put down to the allowance. Time passes on a fake clock, which lets a test step to the
 * exact end of a window.
 */
#include "server/allowances/write_allowance.h"

#include "server/community/feed_store.h"
#include "server/db/database.h"
#include "server/db/soci.h"
#include "server/demo/cover_art.h"
#include "server/groups/group_store.h"
#include "server/media/media_store.h"
#include "server/testing/fake_clock.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kavrel::server {
namespace {

// Every kind allows this many writes per window here.
constexpr int kAllowed = 2;
// Written out separately from the constants of the code under test, so that a changed window there
// makes these tests fail.
constexpr std::int64_t kAllowanceHour = 3600;
constexpr std::int64_t kAllowanceDay = 24 * kAllowanceHour;

constexpr const char* kCoverForm = "multipart/form-data; boundary=----allowance";

// Builds the upload body by hand. Each separator is "--" plus the boundary from kCoverForm, which
// makes six dashes, and the last one ends in "--". The two have to change together.
std::string coverForm() {
    return "------allowance\r\nContent-Disposition: form-data; name=\"file\"; filename=\"cover.png\"\r\n"
           "Content-Type: image/png\r\n\r\n"
        + renderCoverPng('K', 7) + "\r\n------allowance--\r\n";
}

// Gives every test two writers with tokens and unused allowances, since what the fixture stores
// directly is not counted.
class WriteAllowanceTest : public testing::ServiceTest {
protected:
    void configure(ServiceConfig& config) override {
        config.limits.uploadsPerHour = kAllowed;
        config.limits.groupsPerDay = kAllowed;
        config.limits.groupPostsPerHour = kAllowed;
        config.limits.friendRequestsPerDay = kAllowed;
        config.limits.thanksPerDay = kAllowed;
        config.limits.libraryWritesPerHour = kAllowed;
        config.clock = &m_clock;
    }

    void SetUp() override {
        ServiceTest::SetUp();
        // The base SetUp may have skipped or failed, and then there is no service to fill with
        // data.
        if (IsSkipped() || HasFailure())
            return;
        // Adds the feed item as a third person, so that the writers thank somebody other than
        // themselves.
        const auto contributor = createUser("sora@kavrel.test", testing::kPassword);
        for (const auto* name : {"ada", "bea"}) {
            // The map creates the writer on first access, and the reference fills that entry in
            // place.
            auto& writer = m_writers[name];
            writer.id = createUser(std::string(name) + "@kavrel.test", testing::kPassword);
            writer.token = login(std::string(name) + "@kavrel.test", testing::kPassword).accessToken;
            // Made by the store: outside the allowance.
            writer.group = GroupStore(service().database()).create("Gruppe " + std::string(name), "", writer.id);
        }
        // Each friend request of a writer goes to someone new: more than two windows' worth of people.
        for (int index = 0; index < 2 * kAllowed + 2; ++index) {
            m_strangers.push_back(createUser("fremd" + std::to_string(index) + "@kavrel.test", testing::kPassword));
            // Only a public profile can be asked.
            *service().database().session() << "UPDATE users SET is_public = 1 WHERE id = :id",
                soci::use(m_strangers.back());
        }
        m_title = MediaStore(service().database()).create({.type = "ANIME", .originalTitle = "Frieren"});
        auto sql = service().database().session();
        const std::string kind = "NEW_TITLE";
        const auto now = m_clock.nowSeconds();
        *sql << "INSERT INTO community_feed_items (kind, media_title_id, user_id, is_anonymous, created_at) "
                "VALUES (:kind, :title, :user, 0, :at) RETURNING id",
            soci::use(kind), soci::use(m_title), soci::use(contributor), soci::use(now), soci::into(m_feedItem);
    }

    struct Writer {
        UserId id;
        std::string token;
        GroupId group;
        // The writes this writer sent so far, of every kind.
        int sent = 0;
    };

    // One write of `kind` by `writer` that the service takes when the allowance lets it.
    testing::HttpReply write(WriteKind kind, Writer& writer) {
        // Refused writes are counted too, so a retry after a refusal uses a new group name,
        // stranger or rating instead of repeating the last one.
        const int count = writer.sent++;
        switch (kind) {
        case WriteKind::Upload:
            return send("POST", "/api/v1/uploads/covers", coverForm(), writer.token, kCoverForm);
        case WriteKind::GroupCreation:
            return post("/api/v1/groups", {{"name", "Runde " + std::to_string(count)}}, writer.token);
        case WriteKind::GroupPost:
            return post("/api/v1/groups/" + writer.group.text() + "/posts", {{"mediaTitleId", m_title.text()}},
                writer.token);
        case WriteKind::FriendRequest:
            // There are 2 * 2 + 2 = 6 strangers. The five friend requests of the window test have
            // consecutive counts, so the remainders differ and nobody is asked twice.
            return post("/api/v1/friends/request", {{"userId", m_strangers.at(count % m_strangers.size()).text()}},
                writer.token);
        case WriteKind::Thanks:
            return send("POST", "/api/v1/community/feed/" + m_feedItem.text() + "/thanks", "", writer.token);
        case WriteKind::LibraryWrite:
            // The remainder keeps the rating between 1 and 10 however many writes went before:
            // count 9 gives 10, count 10 gives 1 again.
            return send("PUT", "/api/v1/library/" + m_title.text(), nlohmann::json({{"rating", count % 10 + 1}}).dump(),
                writer.token);
        }
        return {};
    }

    testing::FakeClock m_clock;
    std::map<std::string, Writer> m_writers;
    std::vector<UserId> m_strangers;
    TitleId m_title;
    FeedItemId m_feedItem;
};

// Takes each kind through a whole window: two writes pass, the third is refused, another user is
// unaffected, and the writer is let in again when the window ends.
TEST_P(WriteAllowanceTest, EachKindRefusesPastItsWindowUntilTheWindowHasPassed) {
    struct Case {
        WriteKind kind;
        const char* text;
        std::int64_t window;
    };
    const Case cases[] = {
        {WriteKind::Upload, kTextUploadsPerHour, kAllowanceHour},
        {WriteKind::GroupCreation, kTextGroupsPerDay, kAllowanceDay},
        {WriteKind::GroupPost, kTextGroupPostsPerHour, kAllowanceHour},
        {WriteKind::FriendRequest, kTextFriendRequestsPerDay, kAllowanceDay},
        {WriteKind::Thanks, kTextThanksPerDay, kAllowanceDay},
        {WriteKind::LibraryWrite, kTextLibraryWritesPerHour, kAllowanceHour},
    };
    // A reference, since write raises the writer's counter; on a copy the fixture's own count
    // would stand still.
    auto& ada = m_writers["ada"];
    auto& bea = m_writers["bea"];
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        for (int index = 0; index < kAllowed; ++index) {
            const auto taken = write(testCase.kind, ada);
            EXPECT_LT(taken.status, 300) << taken.body;
        }
        const auto refused = write(testCase.kind, ada);
        EXPECT_EQ(refused.status, 429);
        EXPECT_EQ(refused.json()["message"], testCase.text);

        // Sent while ada is refused, so it shows that the allowance belongs to one user and not to
        // the service as a whole.
        const auto other = write(testCase.kind, bea);
        EXPECT_LT(other.status, 300) << other.body;

        // The window starts with the first write and lasts to the second.
        m_clock.advance(testCase.window - 1);
        // For an hour window this is second 3599 after the first write, still inside. The clock
        // stood still during the writes above, so they share one start time.
        EXPECT_EQ(write(testCase.kind, ada).status, 429);
        // Second 3600 is the first one outside. That the write now passes also shows that the
        // refused tries did not push the start forward.
        m_clock.advance(1);
        const auto again = write(testCase.kind, ada);
        EXPECT_LT(again.status, 300) << again.body;
    }
}

// Floods two service instances in turn with one user's requests and expects them to share a single
// allowance.
TEST_P(WriteAllowanceTest, GroupCreationsStopAtTheLimitOnEveryInstance) {
    int otherPort = 0;
    const auto other = startAnotherService(otherPort);
    const auto& ada = m_writers["ada"];
    int created = 0;
    int refused = 0;
    for (int index = 0; index < 10 * kAllowed; ++index) {
        const auto body = nlohmann::json({{"name", "Flut " + std::to_string(index)}}).dump();
        // Odd numbers go to the second instance and even ones to the first. If each counted for
        // itself, four groups would be created instead of two.
        const auto reply = index % 2 ? sendTo(otherPort, "POST", "/api/v1/groups", body, ada.token)
                                     : send("POST", "/api/v1/groups", body, ada.token);
        created += reply.status == 201 ? 1 : 0;
        refused += reply.status == 429 ? 1 : 0;
    }
    EXPECT_EQ(created, kAllowed);
    // 20 requests less the 2 allowed leave 18 refusals. Together with the line above this also
    // rules out any other status.
    EXPECT_EQ(refused, 10 * kAllowed - kAllowed);

    // Ada's own group of the fixture and the allowed ones; nothing else was stored.
    EXPECT_EQ(get("/api/v1/groups", ada.token).json().size(), 1u + kAllowed);
    auto sql = service().database().session();
    int groups = 0;
    int counted = 0;
    const std::string kind = "GROUP";
    *sql << "SELECT COUNT(*) FROM user_groups", soci::into(groups);
    *sql << "SELECT writes FROM write_allowances WHERE user_id = :user AND kind = :kind", soci::use(ada.id),
        soci::use(kind), soci::into(counted);
    // The two groups of the fixture, one per writer, plus the two allowed ones make four.
    EXPECT_EQ(groups, 2 + kAllowed);
    // The stored count stops at the limit, so neither the 18 refusals nor the group made by the
    // store was counted.
    EXPECT_EQ(counted, kAllowed);
}

// Uses up one kind completely and then writes two others as the same user, which must still pass
// because every kind has its own row.
TEST_P(WriteAllowanceTest, RefusedRequestsOfOneKindLeaveTheOthersAlone) {
    auto& ada = m_writers["ada"];
    for (int index = 0; index < kAllowed; ++index)
        write(WriteKind::LibraryWrite, ada);
    // An ASSERT, because the checks below would prove nothing if the library allowance were not
    // used up.
    ASSERT_EQ(write(WriteKind::LibraryWrite, ada).status, 429);
    EXPECT_EQ(write(WriteKind::GroupPost, ada).status, 201);
    EXPECT_EQ(write(WriteKind::Thanks, ada).status, 200);
}

// Creates the runs of the TEST_P cases above, which GoogleTest would otherwise leave out.
KAVREL_ON_EVERY_BACKEND(WriteAllowanceTest);

} // namespace
} // namespace kavrel::server
