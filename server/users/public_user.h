#pragma once

// A user as other users see it: the one shape in which comments, group posts, submissions and the
// community's answers show a person, loaded in one place.

#include "server/common/ids.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace soci {
class session;
class statement;
} // namespace soci

namespace kavrel::server {

struct PublicProfile {
    std::string displayName;
    std::string bio;
    // Empty when the user has none.
    std::string avatarUrl;
    std::int64_t xp = 0;
};

struct PublicUser {
    UserId id;
    std::string username;
    PublicProfile profile;
};

// {id, username, profile: {displayName, bio, avatarUrl, level, xp}}; an empty avatar is null, the level
// follows from the XP (levelForXp).
nlohmann::json publicUserJson(const PublicUser& user);

// The public user of each row of a query that joins the users table: its columns go into the select
// list, its targets into the statement, at the same place.
//
//     PublicUserRow author;
//     query << "SELECT c.id, " << PublicUserRow::columns("u") << " FROM title_comments c JOIN users u ON ...";
//     soci::statement statement(sql);
//     query.exchangeInto(statement);
//     statement.exchange(soci::into(commentId));
//     author.exchangeInto(statement);
//     query.execute(statement);
//     while (statement.fetch())
//         use(author.user());
class PublicUserRow {
public:
    // The columns of the users table joined as `alias`, comma separated.
    static std::string columns(std::string_view alias);

    // Adds the targets of columns(), in their order.
    void exchangeInto(soci::statement& statement);
    // The user of the row fetched last.
    const PublicUser& user() const { return m_user; }

private:
    PublicUser m_user;
};

// The users with these ids, in the order of `ids`; unknown ids are left out. Runs on the caller's
// session, one query per kMaxIdsPerQuery ids.
std::vector<PublicUser> loadPublicUsers(soci::session& sql, const std::vector<UserId>& ids);

} // namespace kavrel::server
