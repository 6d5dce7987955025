/*
 * Runs EndedSignIns against a real token_families table and a clock that moves only when a test
 * advances it. Rows are inserted with a chosen revoked_at, refresh reads them, and contains and
 * size show what was kept. The capacity test fills the set through add alone and needs no rows.
 */
#include "server/auth/ended_sign_ins.h"

#include "server/db/database.h"
#include "server/db/soci.h"
#include "server/testing/fake_clock.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

#include <optional>

namespace kavrel::server {
namespace {

// With the overlap of 15, an entry is dropped once it ended 915 seconds ago or more.
constexpr std::int64_t kLifetime = 900;
constexpr std::int64_t kOverlap = EndedSignIns::kOverlapSeconds;

class EndedSignInsTest : public testing::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it is
        // checked here before the database is used.
        if (!IsSkipped() && !HasFailure())
            m_userId = storedUser("sora");
    }

    // A sign-in of the user that ended `endedSecondsAgo` (by the fake clock), or none that goes on.
    TokenFamilyId signIn(std::optional<std::int64_t> endedSecondsAgo) {
        const auto now = m_clock.nowSeconds();
        // Left empty, it is stored as NULL, which the query's revoked_at >= :since does not match.
        std::optional<std::int64_t> revokedAt;
        if (endedSecondsAgo)
            revokedAt = now - *endedSecondsAgo;
        TokenFamilyId id;
        *database().session() << "INSERT INTO token_families (user_id, created_at, revoked_at) "
                                           "VALUES (:user, :created, :revoked) RETURNING id",
            soci::use(m_userId), soci::use(now), soci::use(revokedAt), soci::into(id);
        return id;
    }

    testing::FakeClock m_clock;
    UserId m_userId;
};

TEST_P(EndedSignInsTest, ReadsTheSignInsEndedWithinALifetimeAndForgetsThemOnceTheirTokensHaveExpired) {
    struct Case {
        const char* name;
        TokenFamilyId family;
        bool isEnded;
    };
    // The first read starts at now - 915: a sign-in that ended 900 seconds ago is found, one that
    // ended 916 seconds ago is not.
    const Case cases[] = {
        {"going on", signIn(std::nullopt), false},
        {"just ended", signIn(0), true},
        {"ended a lifetime ago", signIn(kLifetime), true},
        {"ended longer ago than its tokens live", signIn(kLifetime + kOverlap + 1), false},
    };
    EndedSignIns ended(database(), kLifetime, m_clock);
    ended.refresh();
    for (const auto& testCase : cases)
        EXPECT_EQ(ended.contains(testCase.family), testCase.isEnded) << testCase.name;

    // After 16 more seconds the third case ended 916 seconds ago and is dropped, while the second
    // ended only 16 seconds ago and stays.
    m_clock.advance(kOverlap + 1);
    ended.refresh();
    EXPECT_TRUE(ended.contains(cases[1].family));
    EXPECT_FALSE(ended.contains(cases[2].family));
    EXPECT_EQ(ended.size(), 1u);
}

TEST_P(EndedSignInsTest, ALaterReadFindsASignOutStampedBeforeTheLastReadButCommittedAfterIt) {
    EndedSignIns ended(database(), kLifetime, m_clock);
    ended.refresh();
    m_clock.advance(1);
    // With the first read at T, the clock is now at T + 1 and this row is stamped T - 14. The next
    // read starts at T - 15 and finds it; one starting at T would miss it.
    const auto late = signIn(kOverlap);
    EXPECT_FALSE(ended.contains(late));
    ended.refresh();
    EXPECT_TRUE(ended.contains(late));
}

TEST_P(EndedSignInsTest, HoldsAtMostItsCapacityAndTheEarliestEndedMakeRoom) {
    constexpr std::size_t kCapacity = 10;
    EndedSignIns ended(database(), kLifetime, m_clock, kCapacity);
    const auto now = m_clock.nowSeconds();
    // The end times rise with the number, from now - 11 to now. The eleventh add exceeds the
    // capacity and cuts the set to nine, dropping 1 and 2; the twelfth brings it to ten.
    for (std::int64_t number = 1; number <= 12; ++number)
        ended.add(TokenFamilyId{number}, now - 12 + number);
    EXPECT_LE(ended.size(), kCapacity);
    EXPECT_FALSE(ended.contains(TokenFamilyId{1}));
    EXPECT_TRUE(ended.contains(TokenFamilyId{12}));
}

KAVREL_ON_EVERY_BACKEND(EndedSignInsTest);

} // namespace
} // namespace kavrel::server
