/*
 * Keeps groups, their members and their posts in the database and turns the rows into JSON. Reads
 * on behalf of a user look for that user's row in group_members, so a group they are not in gives
 * the same empty answer as a group that does not exist. addFriend, remove, leave and addPost
 * follow one order: open a write transaction, lock the group with lockGroup, read the caller's
 * role, change rows, commit. A refusal or an exception leaves before the commit. Notifications are
 * inserted on the same session, within the transaction of the change they tell of.
 */
#include "server/groups/group_store.h"

#include "server/common/time.h"
#include "server/db/bound_query.h"
#include "server/db/database.h"
#include "server/db/soci.h"
#include "server/friends/friend_store.h"
#include "server/notifications/notification_store.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <unordered_map>

namespace kavrel::server {

namespace {

// The select list of a group summary for the member `me` (joined as group_members me, user_groups g).
constexpr const char* kSummaryColumns = "g.id, g.name, g.description, me.role, g.created_at, "
                                        "(SELECT COUNT(*) FROM group_members gm WHERE gm.group_id = g.id), "
                                        "(SELECT COUNT(*) FROM group_posts gp WHERE gp.group_id = g.id)";

// Binds by position, so the order here must match kSummaryColumns: the fourth column, me.role,
// lands in myRole. The statement keeps references to `row`, which therefore has to outlive the
// fetches.
void exchangeSummary(soci::statement& statement, GroupSummary& row) {
    statement.exchange(soci::into(row.id));
    statement.exchange(soci::into(row.name));
    statement.exchange(soci::into(row.description));
    statement.exchange(soci::into(row.myRole));
    statement.exchange(soci::into(row.createdAt));
    statement.exchange(soci::into(row.memberCount));
    statement.exchange(soci::into(row.postCount));
}

// Works on the caller's session, so inside a transaction it reads under the lock already taken
// there. A missing group and a missing membership both give none.
std::optional<std::string> roleIn(soci::session& sql, GroupId groupId, UserId userId) {
    std::string role;
    sql << "SELECT role FROM group_members WHERE group_id = :group AND user_id = :user", soci::use(groupId),
        soci::use(userId), soci::into(role);
    if (!sql.got_data())
        return std::nullopt;
    return role;
}

// Makes other transactions that change the same group's members wait until this one ends (on SQLite,
// write transactions take turns anyway). Answers the group's name; none when there is no such group.
std::optional<std::string> lockGroup(soci::session& sql, Backend backend, GroupId id) {
    std::string name;
    // SQLite has no FOR UPDATE, so only PostgreSQL gets the suffix. There the row lock lasts until
    // the transaction ends, which is why callers open the transaction first.
    const std::string query = std::string("SELECT name FROM user_groups WHERE id = :id")
        + (backend == Backend::Postgresql ? " FOR UPDATE" : "");
    sql << query, soci::use(id), soci::into(name);
    if (!sql.got_data())
        return std::nullopt;
    return name;
}

// Removes what points at the group before the group itself. These are three separate statements
// and no role is checked: the caller holds the transaction and has decided that the group may go.
void deleteGroup(soci::session& sql, GroupId id) {
    sql << "DELETE FROM group_posts WHERE group_id = :id", soci::use(id);
    sql << "DELETE FROM group_members WHERE group_id = :id", soci::use(id);
    sql << "DELETE FROM user_groups WHERE id = :id", soci::use(id);
}

} // namespace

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

nlohmann::json groupMemberJson(const GroupMember& member) {
    return {
        {"id", member.id},
        {"role", member.role},
        {"user", publicUserJson(member.user)},
        {"joinedAt", formatIsoUtc(member.joinedAt)},
    };
}

// Builds on the summary's JSON, so a field added there appears in the detail as well.
nlohmann::json groupDetailJson(const GroupDetail& group) {
    auto json = groupSummaryJson(group.summary);
    auto members = nlohmann::json::array();
    for (const auto& member : group.members)
        members.push_back(groupMemberJson(member));
    json["members"] = std::move(members);
    return json;
}

// A post without a note carries an explicit null, so the key is present either way.
nlohmann::json groupPostJson(const GroupPost& post) {
    return {
        {"id", post.id},
        {"mediaTitle", titleSummaryJson(post.mediaTitle)},
        {"note", post.note ? nlohmann::json(*post.note) : nlohmann::json(nullptr)},
        {"user", publicUserJson(post.user)},
        {"createdAt", formatIsoUtc(post.createdAt)},
    };
}

// Starts from the user's memberships, so each row already carries the user's own role. Groups
// created in the same second are ordered by id, which keeps the list stable between calls.
std::vector<GroupSummary> GroupStore::listForUser(UserId userId) {
    BoundQuery query;
    query << "SELECT " << kSummaryColumns
          << " FROM group_members me JOIN user_groups g ON g.id = me.group_id WHERE me.user_id = " << query.bind(userId)
          << " ORDER BY g.created_at, g.id LIMIT " << query.bind(static_cast<std::int64_t>(kMaxGroupsListed));
    auto sql = m_database.session();
    GroupSummary row;
    soci::statement statement(*sql);
    query.exchangeInto(statement);
    exchangeSummary(statement, row);
    query.execute(statement);
    std::vector<GroupSummary> groups;
    // Every fetch overwrites the same `row`; push_back copies it before the next one.
    while (statement.fetch())
        groups.push_back(row);
    return groups;
}

// Asks without regard to membership, unlike the reads that take a user. The id read back is not
// used; whether a row came is the answer.
bool GroupStore::exists(GroupId groupId) {
    auto sql = m_database.session();
    GroupId id;
    *sql << "SELECT id FROM user_groups WHERE id = :id", soci::use(groupId), soci::into(id);
    return sql->got_data();
}

// The role may change as soon as this returns, so the methods that change a locked group read it
// again inside their own transaction.
std::optional<std::string> GroupStore::roleOf(GroupId groupId, UserId userId) {
    auto sql = m_database.session();
    return roleIn(*sql, groupId, userId);
}

// One join answers both questions: without the group or without the membership no row comes back.
// A user has at most one row per group, so a single fetch is enough.
std::optional<GroupSummary> GroupStore::summaryFor(GroupId groupId, UserId userId) {
    BoundQuery query;
    query << "SELECT " << kSummaryColumns
          << " FROM group_members me JOIN user_groups g ON g.id = me.group_id WHERE me.user_id = " << query.bind(userId)
          << " AND g.id = " << query.bind(groupId);
    auto sql = m_database.session();
    GroupSummary row;
    soci::statement statement(*sql);
    query.exchangeInto(statement);
    exchangeSummary(statement, row);
    query.execute(statement);
    if (!statement.fetch())
        return std::nullopt;
    return row;
}

std::optional<GroupDetail> GroupStore::detailFor(GroupId groupId, UserId userId) {
    // This is the membership check for the whole method; the member query below filters by group
    // alone.
    auto summary = summaryFor(groupId, userId);
    if (!summary)
        return std::nullopt;
    GroupDetail detail{std::move(*summary), {}};
    const std::string owner = kGroupRoleOwner;
    BoundQuery query;
    // The CASE puts the owner first whatever the join time: a member from 10, an owner from 20 and
    // a member from 15 come out as 20, 10, 15. The three member columns precede the user's
    // columns, and the bindings below keep that order.
    query << "SELECT m.id, m.role, m.joined_at, " << PublicUserRow::columns("u")
          << " FROM group_members m JOIN users u ON u.id = m.user_id WHERE m.group_id = " << query.bind(groupId)
          << " ORDER BY CASE WHEN m.role = " << query.bind(owner) << " THEN 0 ELSE 1 END, m.joined_at, m.id LIMIT "
          << query.bind(kMaxGroupMembers);
    auto sql = m_database.session();
    GroupMember row;
    PublicUserRow user;
    soci::statement statement(*sql);
    query.exchangeInto(statement);
    statement.exchange(soci::into(row.id));
    statement.exchange(soci::into(row.role));
    statement.exchange(soci::into(row.joinedAt));
    user.exchangeInto(statement);
    query.execute(statement);
    while (statement.fetch()) {
        row.user = user.user();
        detail.members.push_back(row);
    }
    return detail;
}

// Checks membership first, then reads in two passes: the posts with their authors, then the titles
// they name.
std::optional<std::vector<GroupPost>> GroupStore::postsFor(GroupId groupId, UserId userId) {
    auto sql = m_database.session();
    if (!roleIn(*sql, groupId, userId))
        return std::nullopt;
    BoundQuery query;
    query << "SELECT p.id, p.media_title_id, p.note, p.created_at, " << PublicUserRow::columns("u")
          << " FROM group_posts p JOIN users u ON u.id = p.user_id WHERE p.group_id = " << query.bind(groupId)
          << " ORDER BY p.created_at DESC, p.id DESC LIMIT " << query.bind(static_cast<std::int64_t>(kGroupPostPageSize));
    GroupPost row;
    // Not among the selected columns; set once, it is copied into every post along with the row.
    row.groupId = groupId;
    TitleId titleId;
    PublicUserRow user;
    soci::statement statement(*sql);
    query.exchangeInto(statement);
    statement.exchange(soci::into(row.id));
    statement.exchange(soci::into(titleId));
    statement.exchange(soci::into(row.note));
    statement.exchange(soci::into(row.createdAt));
    user.exchangeInto(statement);
    query.execute(statement);
    std::vector<GroupPost> posts;
    std::vector<TitleId> titleIds;
    while (statement.fetch()) {
        row.user = user.user();
        // Only the id is known here. It marks which title to fill in after the loop, so the
        // summaries are loaded in one call instead of one per post.
        row.mediaTitle.id = titleId;
        posts.push_back(row);
        titleIds.push_back(titleId);
    }
    std::unordered_map<TitleId, TitleSummary> titles;
    for (auto& title : loadTitleSummaries(*sql, titleIds))
        titles.emplace(title.id, std::move(title));
    // Copies rather than moves, since one title may be shared several times: posts of titles 7, 9
    // and 7 take the entry for 7 twice. A title that failed to load makes at() throw, so no post
    // goes out with a bare id.
    for (auto& post : posts)
        post.mediaTitle = titles.at(post.mediaTitle.id);
    return posts;
}

// The group and its owner's membership are committed together, so no other session sees a group
// without an owner. No lock is needed, as nobody else can know the new id yet.
GroupId GroupStore::create(const std::string& name, const std::string& description, UserId ownerId) {
    const auto now = nowSeconds();
    // soci::use refers to the variable instead of copying it, so the role needs a std::string that
    // lives until the statement has run.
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

// Checks neither friendship nor the member limit. On a conflict the existing row stays untouched,
// so an owner added again keeps the OWNER role and the old join time.
void GroupStore::addMember(GroupId groupId, UserId userId) {
    const auto now = nowSeconds();
    const std::string member = kGroupRoleMember;
    auto sql = m_database.session();
    *sql << "INSERT INTO group_members (group_id, user_id, role, joined_at) VALUES (:group, :user, :role, :now) "
            "ON CONFLICT (group_id, user_id) DO NOTHING",
        soci::use(groupId), soci::use(userId), soci::use(member), soci::use(now);
}

std::variant<GroupMember, GroupRefusal> GroupStore::addFriend(GroupId groupId, UserId addedBy, UserId friendId) {
    const auto now = nowSeconds();
    const std::string member = kGroupRoleMember;
    auto sql = m_database.session();
    WriteTransaction transaction(*sql, m_database.backend());
    // The lock comes before the checks because they must still hold at the insert: otherwise two
    // members adding friends at once could both count 99 and bring the group to 101.
    const auto name = lockGroup(*sql, m_database.backend(), groupId);
    if (!name || !roleIn(*sql, groupId, addedBy))
        return GroupRefusal::NotFound;
    if (!areFriends(*sql, addedBy, friendId))
        return GroupRefusal::NotAFriend;
    // Asked before the size, so someone already in a full group is reported as AlreadyMember, not
    // GroupFull.
    if (roleIn(*sql, groupId, friendId))
        return GroupRefusal::AlreadyMember;
    std::int64_t members = 0;
    *sql << "SELECT COUNT(*) FROM group_members WHERE group_id = :group", soci::use(groupId), soci::into(members);
    // Counted before the insert: 99 members leave room for one more, 100 do not.
    if (members >= kMaxGroupMembers)
        return GroupRefusal::GroupFull;

    GroupMember added;
    added.role = member;
    added.joinedAt = now;
    *sql << "INSERT INTO group_members (group_id, user_id, role, joined_at) VALUES (:group, :user, :role, :now) "
            "RETURNING id",
        soci::use(groupId), soci::use(friendId), soci::use(member), soci::use(now), soci::into(added.id);
    // The answer shows the new member's public data. If the user cannot be loaded, the exception
    // leaves before the commit.
    auto users = loadPublicUsers(*sql, {friendId});
    if (users.empty())
        throw std::runtime_error("a friend added to a group vanished");
    added.user = std::move(users.front());
    insertNotification(*sql, friendId, "Du wurdest zur Gruppe „" + *name + "“ hinzugefügt.", std::nullopt, now);
    transaction.commit();
    return added;
}

// An empty result means success here; a value is the reason nothing was deleted.
std::optional<GroupRefusal> GroupStore::remove(GroupId groupId, UserId by) {
    auto sql = m_database.session();
    WriteTransaction transaction(*sql, m_database.backend());
    const auto role = lockGroup(*sql, m_database.backend(), groupId) ? roleIn(*sql, groupId, by) : std::nullopt;
    if (!role)
        return GroupRefusal::NotFound;
    // Read under the lock, so a leave() that hands the group over cannot change the owner between
    // this check and the deletion.
    if (*role != kGroupRoleOwner)
        return GroupRefusal::NotOwner;
    deleteGroup(*sql, groupId);
    transaction.commit();
    return std::nullopt;
}

std::variant<LeaveOutcome, GroupRefusal> GroupStore::leave(GroupId groupId, UserId userId) {
    auto sql = m_database.session();
    WriteTransaction transaction(*sql, m_database.backend());
    // The role has to be read before the member's row is deleted, because it decides below whether
    // a successor is needed.
    const auto role = lockGroup(*sql, m_database.backend(), groupId) ? roleIn(*sql, groupId, userId) : std::nullopt;
    if (!role)
        return GroupRefusal::NotFound;
    *sql << "DELETE FROM group_members WHERE group_id = :group AND user_id = :user", soci::use(groupId),
        soci::use(userId);
    auto outcome = LeaveOutcome::Left;
    if (*role == kGroupRoleOwner) {
        // The leaver's row is already gone, so the query cannot pick them again. Of members who
        // joined at 10, 12 and 12 the one from 10 takes over; equal times are settled by the lower
        // id.
        GroupMemberId successor;
        *sql << "SELECT id FROM group_members WHERE group_id = :group ORDER BY joined_at, id LIMIT 1",
            soci::use(groupId), soci::into(successor);
        if (sql->got_data()) {
            const std::string owner = kGroupRoleOwner;
            *sql << "UPDATE group_members SET role = :role WHERE id = :id", soci::use(owner), soci::use(successor);
            outcome = LeaveOutcome::HandedOver;
        } else {
            // No member is left at this point, but the group's row and its posts still are.
            deleteGroup(*sql, groupId);
            outcome = LeaveOutcome::Ended;
        }
    }
    transaction.commit();
    return outcome;
}

// Stores the post, then loads author and title both for the returned value and for the
// notification text. One timestamp serves the post and its notifications.
std::optional<GroupPost> GroupStore::addPost(
    GroupId groupId, UserId userId, TitleId titleId, const std::optional<std::string>& note) {
    GroupPost post;
    post.groupId = groupId;
    post.note = note;
    post.createdAt = nowSeconds();
    auto sql = m_database.session();
    WriteTransaction transaction(*sql, m_database.backend());
    // The group stays locked until the post is in: a concurrent deletion waits for it and removes it too.
    const auto name = lockGroup(*sql, m_database.backend(), groupId);
    if (!name || !roleIn(*sql, groupId, userId))
        return std::nullopt;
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

    // The other members hear of it; a group has at most kMaxGroupMembers of them.
    std::vector<UserId> others;
    UserId memberId;
    // The ids are collected to the end before anything is inserted, so this result is not still
    // being read when the notifications use the same session. execute() only starts the query; the
    // first row arrives with the first fetch().
    soci::statement members = (sql->prepare << "SELECT user_id FROM group_members WHERE group_id = :group AND "
                                               "user_id <> :user",
        soci::use(groupId), soci::use(userId), soci::into(memberId));
    members.execute();
    while (members.fetch())
        others.push_back(memberId);
    const auto message =
        post.user.username + " hat „" + germanTitleName(post.mediaTitle) + "“ in der Gruppe „" + *name + "“ geteilt.";
    // The author was left out by the query, so a group of three yields two notifications, each
    // linked to the shared title.
    for (const auto member : others)
        insertNotification(*sql, member, message, titleId, post.createdAt);
    transaction.commit();
    return post;
}

} // namespace kavrel::server
