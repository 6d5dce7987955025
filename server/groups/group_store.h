#pragma once

// Groups of users, their members and the titles shared into them.

#include "server/media/media_store.h"
#include "server/users/user_store.h"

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
    std::int64_t id = 0;
    std::string name;
    std::string description;
    std::string myRole;
    std::int64_t memberCount = 0;
    std::int64_t postCount = 0;
    std::int64_t createdAt = 0;
};

struct GroupPost {
    std::int64_t id = 0;
    std::int64_t groupId = 0;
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
    std::vector<GroupSummary> listForUser(std::int64_t userId);
    bool exists(std::int64_t groupId);
    // The user's role in the group; none when not a member.
    std::optional<std::string> roleOf(std::int64_t groupId, std::int64_t userId);

    // A new group with `ownerId` as its owner.
    std::int64_t create(const std::string& name, const std::string& description, std::int64_t ownerId);
    // Adds a member; nothing happens when the user is a member already.
    void addMember(std::int64_t groupId, std::int64_t userId);
    // The title exists and the user is a member; the note is trimmed (none when empty).
    GroupPost addPost(std::int64_t groupId, std::int64_t userId, std::int64_t titleId,
        const std::optional<std::string>& note);

private:
    Database& m_database;
};

} // namespace kavrel::server
