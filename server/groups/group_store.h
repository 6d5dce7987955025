#pragma once

// Groups of users, their members and the titles shared into them.

#include "server/common/ids.h"
#include "server/media/media_store.h"
#include "server/users/public_user.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::server {

class Database;

inline constexpr const char* kGroupRoleOwner = "OWNER";
inline constexpr const char* kGroupRoleMember = "MEMBER";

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

struct GroupPost {
    GroupPostId id;
    GroupId groupId;
    TitleSummary mediaTitle;
    std::optional<std::string> note;
    PublicUser user;
    std::int64_t createdAt = 0;
};

// {id, name, description, myRole, _count: {members, posts}, createdAt}.
nlohmann::json groupSummaryJson(const GroupSummary& group);
// {id, mediaTitle (summary), note, user: {id, username, profile}, createdAt}.
nlohmann::json groupPostJson(const GroupPost& post);

class GroupStore {
public:
    explicit GroupStore(Database& database) : m_database(database) {}

    // The user's groups, oldest first.
    std::vector<GroupSummary> listForUser(UserId userId);
    bool exists(GroupId groupId);
    // The user's role in the group; none when not a member.
    std::optional<std::string> roleOf(GroupId groupId, UserId userId);

    // A new group with `ownerId` as its owner.
    GroupId create(const std::string& name, const std::string& description, UserId ownerId);
    // Adds a member; nothing happens when the user is a member already.
    void addMember(GroupId groupId, UserId userId);
    // The title exists and the user is a member; the note is trimmed (none when empty).
    GroupPost addPost(GroupId groupId, UserId userId, TitleId titleId, const std::optional<std::string>& note);

private:
    Database& m_database;
};

} // namespace kavrel::server
