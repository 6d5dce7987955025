/*
 * Reads the public part of users from the database and turns it into JSON. PublicUserRow supplies
 * the column list and the matching fetch targets, loadPublicUsers() uses them to collect users by
 * id, and publicUserJson() shapes one user for an answer.
 */
#include "server/users/public_user.h"

#include "server/db/bound_query.h"
#include "server/users/user_store.h"

#include <nlohmann/json.hpp>

#include <unordered_map>

namespace kavrel::server {

nlohmann::json publicUserJson(const PublicUser& user) {
    const auto& profile = user.profile;
    return {
        {"id", user.id},
        {"username", user.username},
        {"profile",
            {
                {"displayName", profile.displayName},
                {"bio", profile.bio},
                {"avatarUrl", profile.avatarUrl.empty() ? nlohmann::json(nullptr) : nlohmann::json(profile.avatarUrl)},
                {"level", levelForXp(profile.xp)},
                {"xp", profile.xp},
            }},
    };
}

std::string PublicUserRow::columns(std::string_view alias) {
    const std::string prefix = std::string(alias) + ".";
    return prefix + "id, " + prefix + "username, " + prefix + "display_name, " + prefix + "bio, " + prefix
        + "avatar_url, " + prefix + "xp";
}

// SOCI fills targets by position, so a changed order here or in columns() would silently swap
// texts such as bio and display name. The targets point into m_user, so the row must stay in place
// while the statement fetches.
void PublicUserRow::exchangeInto(soci::statement& statement) {
    statement.exchange(soci::into(m_user.id));
    statement.exchange(soci::into(m_user.username));
    statement.exchange(soci::into(m_user.profile.displayName));
    statement.exchange(soci::into(m_user.profile.bio));
    statement.exchange(soci::into(m_user.profile.avatarUrl));
    statement.exchange(soci::into(m_user.profile.xp));
}

std::vector<PublicUser> loadPublicUsers(soci::session& sql, const std::vector<UserId>& ids) {
    std::unordered_map<UserId, PublicUser> found;
    forEachIdSlice(ids, [&](std::span<const UserId> slice) {
        BoundQuery query;
        query << "SELECT " << PublicUserRow::columns("u") << " FROM users u WHERE u.id IN (" << query.bindEach(slice)
              << ")";
        // Declared before the statement, so that it outlives the statement that writes into it.
        PublicUserRow row;
        soci::statement statement(sql);
        query.exchangeInto(statement);
        row.exchangeInto(statement);
        query.execute(statement);
        while (statement.fetch())
            found[row.user().id] = row.user();
    });
    std::vector<PublicUser> users;
    users.reserve(ids.size());
    // The database promises no order, so the result follows `ids`: a repeated id yields the user
    // again, an unknown one is skipped.
    for (const auto id : ids) {
        const auto user = found.find(id);
        if (user != found.end())
            users.push_back(user->second);
    }
    return users;
}

} // namespace kavrel::server
