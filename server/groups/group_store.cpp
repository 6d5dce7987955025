#include "server/groups/group_store.h"

#include "server/common/time.h"
#include "server/db/database.h"
#include "server/db/soci.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace kavrel::server {

nlohmann::json groupSummaryJson(const GroupSummary& group) {
    return {
        {"id", std::to_string(group.id)},
        {"name", group.name},
        {"description", group.description},
        {"myRole", group.myRole},
        {"_count", {{"members", group.memberCount}, {"posts", group.postCount}}},
        {"createdAt", formatIsoUtc(group.createdAt)},
    };
}

nlohmann::json groupPostJson(const GroupPost& post) {
    return {
        {"id", std::to_string(post.id)},
        {"mediaTitle", titleSummaryJson(post.mediaTitle)},
        {"note", post.note ? nlohmann::json(*post.note) : nlohmann::json(nullptr)},
        {"user", publicUserJson(post.user)},
        {"createdAt", formatIsoUtc(post.createdAt)},
    };
}

std::vector<GroupSummary> GroupStore::listForUser(std::int64_t userId) {
    auto sql = m_database.session();
    GroupSummary row;
    soci::statement statement = (sql->prepare << "SELECT g.id, g.name, g.description, me.role, g.created_at, "
                                                 "(SELECT COUNT(*) FROM group_members gm WHERE gm.group_id = g.id), "
                                                 "(SELECT COUNT(*) FROM group_posts gp WHERE gp.group_id = g.id) "
                                                 "FROM group_members me JOIN user_groups g ON g.id = me.group_id "
                                                 "WHERE me.user_id = :user ORDER BY g.created_at, g.id",
        soci::use(userId), soci::into(row.id), soci::into(row.name), soci::into(row.description),
        soci::into(row.myRole), soci::into(row.createdAt), soci::into(row.memberCount), soci::into(row.postCount));
    statement.execute();
    std::vector<GroupSummary> groups;
    while (statement.fetch())
        groups.push_back(row);
    return groups;
}

bool GroupStore::exists(std::int64_t groupId) {
    auto sql = m_database.session();
    std::int64_t id = 0;
    *sql << "SELECT id FROM user_groups WHERE id = :id", soci::use(groupId), soci::into(id);
    return sql->got_data();
}

std::optional<std::string> GroupStore::roleOf(std::int64_t groupId, std::int64_t userId) {
    auto sql = m_database.session();
    std::string role;
    *sql << "SELECT role FROM group_members WHERE group_id = :group AND user_id = :user", soci::use(groupId),
        soci::use(userId), soci::into(role);
    if (!sql->got_data())
        return std::nullopt;
    return role;
}

std::int64_t GroupStore::create(const std::string& name, const std::string& description, std::int64_t ownerId) {
    const auto now = nowSeconds();
    const std::string owner = kGroupRoleOwner;
    auto sql = m_database.session();
    WriteTransaction transaction(*sql, m_database.backend());
    std::int64_t id = 0;
    *sql << "INSERT INTO user_groups (name, description, created_at) VALUES (:name, :description, :now) RETURNING id",
        soci::use(name), soci::use(description), soci::use(now), soci::into(id);
    *sql << "INSERT INTO group_members (group_id, user_id, role, joined_at) VALUES (:group, :user, :role, :now)",
        soci::use(id), soci::use(ownerId), soci::use(owner), soci::use(now);
    transaction.commit();
    return id;
}

void GroupStore::addMember(std::int64_t groupId, std::int64_t userId) {
    const auto now = nowSeconds();
    const std::string member = kGroupRoleMember;
    auto sql = m_database.session();
    *sql << "INSERT INTO group_members (group_id, user_id, role, joined_at) VALUES (:group, :user, :role, :now) "
            "ON CONFLICT (group_id, user_id) DO NOTHING",
        soci::use(groupId), soci::use(userId), soci::use(member), soci::use(now);
}

GroupPost GroupStore::addPost(
    std::int64_t groupId, std::int64_t userId, std::int64_t titleId, const std::optional<std::string>& note) {
    GroupPost post;
    post.groupId = groupId;
    post.note = note;
    post.createdAt = nowSeconds();
    const std::string noteText = note.value_or("");
    soci::indicator noteIndicator = note ? soci::i_ok : soci::i_null;
    auto sql = m_database.session();
    *sql << "INSERT INTO group_posts (group_id, user_id, media_title_id, note, created_at) "
            "VALUES (:group, :user, :title, :note, :now) RETURNING id",
        soci::use(groupId), soci::use(userId), soci::use(titleId), soci::use(noteText, noteIndicator),
        soci::use(post.createdAt), soci::into(post.id);
    *sql << "SELECT id, username, display_name, avatar_url FROM users WHERE id = :id", soci::use(userId),
        soci::into(post.user.id), soci::into(post.user.username), soci::into(post.user.displayName),
        soci::into(post.user.avatarUrl);
    auto titles = loadTitleSummaries(*sql, {titleId});
    if (titles.empty())
        throw std::runtime_error("a shared title vanished");
    post.mediaTitle = std::move(titles.front());
    return post;
}

} // namespace kavrel::server
