/*
 * Takes one group from its creation to its end and checks the outcome of each departure, who owns
 * the group afterwards and that nothing of it can be read at the close.
 */
#include "server/groups/group_store.h"

#include "server/media/media_store.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <variant>

namespace kavrel::server {
namespace {

class GroupStoreTest : public testing::StoreTest {};

TEST_P(GroupStoreTest, AnOwnerWhoLeavesHandsTheGroupToTheLongestMemberAndTheLastOneEndsIt) {
    std::map<std::string, UserId> users;
    for (const auto* name : {"ana", "ben", "cem", "dan", "eve"})
        users[name] = storedUser(name);
    GroupStore groups(database());
    const auto group = groups.create("Donnerstagsrunde", "", users["ana"]);
    for (const auto* name : {"ben", "cem", "dan"})
        groups.addMember(group, users[name]);
    const auto title = MediaStore(database()).create({.type = "MOVIE", .originalTitle = "Inception"});
    // Gives the group a post, so that ending it has more than members to remove.
    ASSERT_TRUE(groups.addPost(group, users["dan"], title, std::nullopt));

    struct Row {
        const char* leaves;
        std::variant<LeaveOutcome, GroupRefusal> outcome;
        // The owner afterwards; none once the group has ended.
        const char* owner;
    };
    // The rows build on each other and must stay in this order. Cem is gone when Ana leaves, so
    // Ben, added first, follows her; Eve never joined and Cem cannot leave twice; Dan is last and
    // ends the group.
    const Row rows[] = {
        {"cem", LeaveOutcome::Left, "ana"},
        {"ana", LeaveOutcome::HandedOver, "ben"},
        {"eve", GroupRefusal::NotFound, "ben"},
        {"cem", GroupRefusal::NotFound, "ben"},
        {"ben", LeaveOutcome::HandedOver, "dan"},
        {"dan", LeaveOutcome::Ended, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.leaves);
        EXPECT_EQ(groups.leave(group, users[row.leaves]), row.outcome);
        if (!row.owner)
            continue;
        EXPECT_EQ(groups.roleOf(group, users[row.owner]), std::optional<std::string>(kGroupRoleOwner));
        const auto detail = groups.detailFor(group, users[row.owner]);
        ASSERT_TRUE(detail);
        // Counting the owners catches a handover that leaves two of them, which the role check
        // above would miss.
        std::size_t owners = 0;
        for (const auto& member : detail->members)
            owners += member.role == kGroupRoleOwner ? 1 : 0;
        EXPECT_EQ(owners, 1u);
    }
    EXPECT_FALSE(groups.exists(group));
    EXPECT_FALSE(groups.postsFor(group, users["dan"]));
}

KAVREL_ON_EVERY_BACKEND(GroupStoreTest);

} // namespace
} // namespace kavrel::server
