/*
 * Checks loadPublicUsers() and publicUserJson() on stored users: order, repeated and unknown ids,
 * more ids than one query takes, and the exact JSON of a bare and a filled profile.
 */
#include "server/users/public_user.h"

#include "server/db/bound_query.h"
#include "server/db/database.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavrel::server {
namespace {

class PublicUserTest : public testing::ServiceTest {};

TEST_P(PublicUserTest, LoadsUsersInTheOrderAskedAndLeavesUnknownIdsOut) {
    const auto sora = createUser("sora@example.com", "a long password");
    const auto kai = createUser("kai@example.com", "a long password");
    setProfile(sora, {.displayName = "Sora", .bio = "Schaut alles zweimal.", .avatarUrl = "/uploads/avatars/s.png", .xp = 250});
    // Larger than both ids, so neither this id nor the fillers counted up from it can match a user
    // created here.
    const UserId unknown{sora.value() + kai.value() + 1000};

    // Kai is asked for twice and past the first IN list, which only unknown ids fill otherwise.
    std::vector<UserId> ids{kai, unknown, sora};
    // Fills the list to kMaxIdsPerQuery + 20 entries, so the second kai lands in a later query
    // than the first.
    for (std::int64_t filler = 1; ids.size() < kMaxIdsPerQuery + 20; ++filler)
        ids.push_back(UserId{unknown.value() + filler});
    ids.push_back(kai);

    auto sql = service().database().session();
    const auto users = loadPublicUsers(*sql, ids);
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[0].id, kai);
    EXPECT_EQ(users[1].id, sora);
    EXPECT_EQ(users[2].id, kai);
    EXPECT_EQ(publicUserJson(users[0]), nlohmann::json::parse(R"({"id": ")" + kai.text() + R"(", "username": "kai",
        "profile": {"displayName": "", "bio": "", "avatarUrl": null, "level": 1, "xp": 0}})"));
    // 250 XP give level 3, while the untouched profile above has 0 XP and level 1.
    EXPECT_EQ(publicUserJson(users[1]), nlohmann::json::parse(R"({"id": ")" + sora.text() + R"(", "username": "sora",
        "profile": {"displayName": "Sora", "bio": "Schaut alles zweimal.", "avatarUrl": "/uploads/avatars/s.png",
                    "level": 3, "xp": 250}})"));
    EXPECT_TRUE(loadPublicUsers(*sql, {}).empty());
}

KAVREL_ON_EVERY_BACKEND(PublicUserTest);

} // namespace
} // namespace kavrel::server
