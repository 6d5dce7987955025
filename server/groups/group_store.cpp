#include "server/groups/group_store.h"

#include "server/common/time.h"
#include "server/db/database.h"
#include "server/db/soci.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace kavrel::server {

nlohmann::json groupSummaryJson(const GroupSummary& group) {
    return {
        {"id", group.id},
        {"name", group.name},
        {"description", group.description},
        {"myRole", group.myRole},
        {"_count", {{"members", group.memberCount}, {"posts", group.postCount}}},
        {"createdAt", formatIsoUtc(group.createdAt)},
    };
}

nlohmann::json groupPostJson(const GroupPost& post) {
    return {
        {"id", post.id},
        {"mediaTitle", titleSummaryJson(post.mediaTitle)},
        {"note", post.note ? nlohmann::json(*post.note) : nlohmann::json(nullptr)},
        {"user", publicUserJson(post.user)},
        {"createdAt", formatIsoUtc(post.createdAt)},
    };
}

std::vector<GroupSummary> GroupStore::listForUser(UserId userId) {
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

bool GroupStore::exists(GroupId groupId) {
    auto sql = m_database.session();
    GroupId id;
    *sql << "SELECT id FROM user_groups WHERE id = :id", soci::use(groupId), soci::into(id);
    return sql->got_data();
}

std::optional<std::string> GroupStore::roleOf(GroupId groupId, UserId userId) {
    auto sql = m_database.session();
    std::string role;
    *sql << "SELECT role FROM group_members WHERE group_id = :group AND user_id = :user", soci::use(groupId),
        soci::use(userId), soci::into(role);
    if (!sql->got_data())
        return std::nullopt;
    return role;
}

GroupId GroupStore::create(const std::string& name, const std::string& description, UserId ownerId) {
    const auto now = nowSeconds();
    const std::string owner = kGroupRoleOwner;
    auto sql = m_database.session();
    WriteTransaction transaction(*sql, m_database.backend());
    GroupId id;
    *sql << "INSERT INTO user_groups (name, description, created_at) VALUES (:name, :description, :now) RETURNING id",
        soci::use(name), soci::use(description), soci::use(now), soci::into(id);
    *sql << "INSERT INTO group_members (group_id, user_id, role, joined_at) VALUES (:group, :user, :role, :now)",
        soci::use(id), soci::use(ownerId), soci::use(owner), soci::use(now);
    transaction.commit();
    return id;
}

void GroupStore::addMember(GroupId groupId, UserId userId) {
    const auto now = nowSeconds();
    const std::string member = kGroupRoleMember;
    auto sql = m_database.session();
    *sql << "INSERT INTO group_members (group_id, user_id, role, joined_at) VALUES (:group, :user, :role, :now) "
            "ON CONFLICT (group_id, user_id) DO NOTHING",
        soci::use(groupId), soci::use(userId), soci::use(member), soci::use(now);
}

GroupPost GroupStore::addPost(GroupId groupId, UserId userId, TitleId titleId, const std::optional<std::string>& note) {
    GroupPost post;
    post.groupId = groupId;
    post.note = note;
    post.createdAt = nowSeconds();
    auto sql = m_database.session();
    *sql << "INSERT INTO group_posts (group_id, user_id, media_title_id, note, created_at) "
            "VALUES (:group, :user, :title, :note, :now) RETURNING id",
        soci::use(groupId), soci::use(userId), soci::use(titleId), soci::use(note), soci::use(post.createdAt),
        soci::into(post.id);
    auto users = loadPublicUsers(*sql, {userId});
    auto titles = loadTitleSummaries(*sql, {titleId});
    if (users.empty() || titles.empty())
        throw std::runtime_error("the author or the title of a new post vanished");
    post.user = std::move(users.front());
    post.mediaTitle = std::move(titles.front());
    return post;
}

} // namespace kavrel::server
