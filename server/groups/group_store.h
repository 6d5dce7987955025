#pragma once

// Groups of users, their members and the titles shared into them.

#include "server/common/ids.h"
#include "server/media/media_store.h"
#include "server/users/public_user.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kavrel::server {

class Database;

struct GroupMemberIdTag;
using GroupMemberId = Id<GroupMemberIdTag>;

inline constexpr const char* kGroupRoleOwner = "OWNER";
inline constexpr const char* kGroupRoleMember = "MEMBER";

// A group holds at most this many members; the caller's groups and a group's posts are answered up
// to these counts.
inline constexpr std::int64_t kMaxGroupMembers = 100;
inline constexpr std::size_t kMaxGroupsListed = 500;
inline constexpr std::size_t kGroupPostPageSize = 100;

// One of the caller's groups, as GET /groups lists it.
struct GroupSummary {
    GroupId id;
    std::string name;
    std::string description;
    std::string myRole;
    std::int64_t memberCount = 0;
    std::int64_t postCount = 0;
    std::int64_t createdAt = 0;
};

struct GroupMember {
    GroupMemberId id;
    std::string role;
    PublicUser user;
    std::int64_t joinedAt = 0;
};

// A group as its members see it: the summary for the caller, and its members, the owner first,
// then in the order they joined.
struct GroupDetail {
    GroupSummary summary;
    std::vector<GroupMember> members;
};

struct GroupPost {
    GroupPostId id;
    GroupId groupId;
    TitleSummary mediaTitle;
    std::optional<std::string> note;
    PublicUser user;
    std::int64_t createdAt = 0;
};

enum class GroupRefusal {
    // No such group, or the caller is not a member of it: the two look alike.
    NotFound,
    NotOwner,
    // A member adds only their own friends.
    NotAFriend,
    AlreadyMember,
    GroupFull,
};

// What leaving did to the group.
enum class LeaveOutcome {
    // An ordinary member left.
    Left,
    // The owner left; the member who had been in the group longest owns it now.
    HandedOver,
    // The last member left; the group, its posts included, is gone.
    Ended,
};

// {id, name, description, myRole, _count: {members, posts}, createdAt}.
nlohmann::json groupSummaryJson(const GroupSummary& group);
// The summary's fields and members: [{id, role, user: PublicUser, joinedAt}].
nlohmann::json groupDetailJson(const GroupDetail& group);
nlohmann::json groupMemberJson(const GroupMember& member);
// {id, mediaTitle (summary), note, user: {id, username, profile}, createdAt}.
nlohmann::json groupPostJson(const GroupPost& post);

class GroupStore {
public:
    explicit GroupStore(Database& database) : m_database(database) {}

    // The user's groups, oldest first, at most kMaxGroupsListed.
    std::vector<GroupSummary> listForUser(UserId userId);
    bool exists(GroupId groupId);
    // The user's role in the group; none when not a member.
    std::optional<std::string> roleOf(GroupId groupId, UserId userId);
    // The group as the member sees it; none when there is no such group or the user is not in it.
    std::optional<GroupSummary> summaryFor(GroupId groupId, UserId userId);
    std::optional<GroupDetail> detailFor(GroupId groupId, UserId userId);
    // The newest kGroupPostPageSize posts, newest first; none unless the user is a member.
    std::optional<std::vector<GroupPost>> postsFor(GroupId groupId, UserId userId);

    // A new group with `ownerId` as its owner. The name and description are valid.
    GroupId create(const std::string& name, const std::string& description, UserId ownerId);
    // Adds a member as it stands; nothing happens when the user is a member already.
    void addMember(GroupId groupId, UserId userId);
    // A member adds one of their friends, who is notified.
    std::variant<GroupMember, GroupRefusal> addFriend(GroupId groupId, UserId addedBy, UserId friendId);
    // The owner deletes the group with its members and posts.
    std::optional<GroupRefusal> remove(GroupId groupId, UserId by);
    // The user leaves the group (see LeaveOutcome); NotFound when not a member.
    std::variant<LeaveOutcome, GroupRefusal> leave(GroupId groupId, UserId userId);
    // A member shares an existing title; the note is trimmed (none when empty). The other members are
    // notified. None when the user is not (or no longer) a member.
    std::optional<GroupPost> addPost(
        GroupId groupId, UserId userId, TitleId titleId, const std::optional<std::string>& note);

private:
    Database& m_database;
};

} // namespace kavrel::server
