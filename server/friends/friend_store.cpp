/*
 * Stores friendships and the requests leading to them as one row per pair of users. A row starts
 * as PENDING, becomes ACCEPTED when the addressee accepts or asks back, and is deleted on decline
 * or removal, after which the pair can start again. user_low and user_high hold the two ids in
 * sorted order, so a conflict on them catches requests in both directions, while requester_id and
 * addressee_id keep who asked. Requests and answers run in a WriteTransaction, and their
 * notifications are written through the same session, so record and message are committed
 * together.
 */
#include "server/friends/friend_store.h"

#include "server/common/time.h"
#include "server/db/bound_query.h"
#include "server/db/database.h"
#include "server/db/soci.h"
#include "server/notifications/notification_store.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace kavrel::server {

namespace {

constexpr const char* kStatusPending = "PENDING";
constexpr const char* kStatusAccepted = "ACCEPTED";

// The record of one pair as the rules read it.
struct PairRecord {
    FriendshipId id;
    UserId requester;
    UserId addressee;
    std::string status;
};

// Finds the record whoever asked: for users 7 and 3, in either order, it looks up low 3 and high
// 7. It takes no lock, so the row can change afterwards.
std::optional<PairRecord> findPair(soci::session& sql, UserId user, UserId other) {
    const auto low = std::min(user, other);
    const auto high = std::max(user, other);
    PairRecord record;
    sql << "SELECT id, requester_id, addressee_id, status FROM friendships WHERE user_low = :low AND user_high = :high",
        soci::use(low), soci::use(high), soci::into(record.id), soci::into(record.requester),
        soci::into(record.addressee), soci::into(record.status);
    // Without a row the fields of `record` hold nothing usable, so got_data() has to be tested
    // first.
    if (!sql.got_data())
        return std::nullopt;
    return record;
}

// The record with this id, locked against concurrent answers to it until the transaction ends (on
// SQLite, write transactions take turns anyway).
std::optional<PairRecord> lockRecord(soci::session& sql, Backend backend, FriendshipId id) {
    PairRecord record;
    // Appended for PostgreSQL only, because SQLite has no FOR UPDATE clause.
    const std::string query = std::string("SELECT id, requester_id, addressee_id, status FROM friendships WHERE id = :id")
        + (backend == Backend::Postgresql ? " FOR UPDATE" : "");
    sql << query, soci::use(id), soci::into(record.id), soci::into(record.requester), soci::into(record.addressee),
        soci::into(record.status);
    if (!sql.got_data())
        return std::nullopt;
    return record;
}

// Users whose profile is private cannot be asked: to everyone else they do not exist.
bool isPublicUser(soci::session& sql, UserId id) {
    int isPublic = 0;
    sql << "SELECT is_public FROM users WHERE id = :id", soci::use(id), soci::into(isPublic);
    // An id without a user gives false as well, so callers cannot tell absent from private.
    return sql.got_data() && isPublic != 0;
}

// For ids taken from a record or from the acting user. A missing user is therefore an error and
// not a refusal, and the exception leaves the caller's transaction uncommitted.
PublicUser loadUser(soci::session& sql, UserId id) {
    auto users = loadPublicUsers(sql, {id});
    if (users.empty())
        throw std::runtime_error("a user of a friendship vanished");
    return std::move(users.front());
}

// Sets the row whatever its status is, so the rules have to be checked before the call.
void markAccepted(soci::session& sql, FriendshipId id, std::int64_t now) {
    // SOCI binds by reference and has no binding for a plain const char*, so the constant needs a
    // named string that lives until the statement has run.
    const std::string accepted = kStatusAccepted;
    sql << "UPDATE friendships SET status = :status, accepted_at = :now WHERE id = :id", soci::use(accepted),
        soci::use(now), soci::use(id);
}

// Tells the requester that `addressee` accepted.
void notifyAccepted(soci::session& sql, UserId requester, const PublicUser& addressee, std::int64_t now) {
    insertNotification(
        sql, requester, addressee.username + " hat deine Freundschaftsanfrage angenommen.", std::nullopt, now);
}

} // namespace

nlohmann::json friendshipJson(const Friendship& friendship) {
    return {
        {"friendshipId", friendship.id},
        {"friend", publicUserJson(friendship.friendUser)},
        {"since", formatIsoUtc(friendship.since)},
    };
}

nlohmann::json friendRequestJson(const FriendRequest& request) {
    return {
        {"friendshipId", request.id},
        {"from", publicUserJson(request.from)},
        {"createdAt", formatIsoUtc(request.createdAt)},
    };
}

// An open request does not count as friendship. The caller passes its session, so the question can
// be asked inside a running transaction.
bool areFriends(soci::session& sql, UserId user, UserId other) {
    const auto record = findPair(sql, user, other);
    return record && record->status == kStatusAccepted;
}

std::vector<Friendship> FriendStore::list(UserId userId) {
    const std::string accepted = kStatusAccepted;
    BoundQuery query;
    // The join picks the other member of the pair: for user 3, a row from 3 to 7 joins user 7, and
    // so does a row from 7 to 3. The user id is bound once for each place where it appears.
    query << "SELECT f.id, f.accepted_at, " << PublicUserRow::columns("u")
          << " FROM friendships f JOIN users u ON u.id = CASE WHEN f.requester_id = " << query.bind(userId)
          << " THEN f.addressee_id ELSE f.requester_id END WHERE (f.requester_id = " << query.bind(userId)
          << " OR f.addressee_id = " << query.bind(userId) << ") AND f.status = " << query.bind(accepted)
          << " ORDER BY u.username_key, f.id LIMIT " << query.bind(static_cast<std::int64_t>(kMaxFriendsListed));
    auto sql = m_database.session();
    Friendship row;
    // The insert of a request leaves accepted_at NULL, so the column is read into an optional.
    std::optional<std::int64_t> since;
    PublicUserRow user;
    soci::statement statement(*sql);
    // The targets have to be registered in the order of the selected columns: id, accepted_at,
    // then those of the user.
    query.exchangeInto(statement);
    statement.exchange(soci::into(row.id));
    statement.exchange(soci::into(since));
    user.exchangeInto(statement);
    query.execute(statement);
    std::vector<Friendship> friends;
    // Each fetch overwrites the same bound variables, so every result is copied into the vector
    // before the next one.
    while (statement.fetch()) {
        row.since = since.value_or(0);
        row.friendUser = user.user();
        friends.push_back(row);
    }
    return friends;
}

// Returns only requests the user has received; those the user sent are not included.
std::vector<FriendRequest> FriendStore::openRequests(UserId userId) {
    const std::string pending = kStatusPending;
    BoundQuery query;
    // Newest first. created_at counts whole seconds, so the id decides between requests of the
    // same second.
    query << "SELECT f.id, f.created_at, " << PublicUserRow::columns("u")
          << " FROM friendships f JOIN users u ON u.id = f.requester_id WHERE f.addressee_id = " << query.bind(userId)
          << " AND f.status = " << query.bind(pending) << " ORDER BY f.created_at DESC, f.id DESC LIMIT "
          << query.bind(static_cast<std::int64_t>(kMaxFriendRequestsListed));
    auto sql = m_database.session();
    FriendRequest row;
    PublicUserRow user;
    soci::statement statement(*sql);
    query.exchangeInto(statement);
    statement.exchange(soci::into(row.id));
    statement.exchange(soci::into(row.createdAt));
    user.exchangeInto(statement);
    query.execute(statement);
    std::vector<FriendRequest> requests;
    while (statement.fetch()) {
        row.from = user.user();
        requests.push_back(row);
    }
    return requests;
}

// Creates an open request or, if the other user has already asked, accepts theirs; isAccepted in
// the result tells which.
std::variant<SentRequest, FriendRefusal> FriendStore::request(UserId from, UserId to) {
    if (from == to)
        return FriendRefusal::ToSelf;
    const auto now = nowSeconds();
    const auto low = std::min(from, to);
    const auto high = std::max(from, to);
    const std::string pending = kStatusPending;
    auto sql = m_database.session();
    // Covers the lookup as well as the writes. The refusals below return without a commit, having
    // changed nothing.
    WriteTransaction transaction(*sql, m_database.backend());
    // Twice at most: a concurrent request of the same pair can win the insert; its record then decides.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Looked up before the visibility check, so that a private user's own request can be
        // accepted by asking back.
        if (const auto record = findPair(*sql, from, to)) {
            if (record->status == kStatusAccepted)
                return FriendRefusal::AlreadyFriends;
            // The record is still pending here, so its requester is either `from`, who is
            // repeating the request, or `to`.
            if (record->requester == from)
                return FriendRefusal::AlreadyRequested;
            // The other user asked first: asking back accepts.
            if (!lockRecord(*sql, m_database.backend(), record->id))
                continue;
            markAccepted(*sql, record->id, now);
            // The roles are swapped against the call: `to` sent the stored request and gets the
            // message, and `from` is named as the one who accepted.
            notifyAccepted(*sql, to, loadUser(*sql, from), now);
            transaction.commit();
            return SentRequest{record->id, true};
        }
        if (!isPublicUser(*sql, to))
            return FriendRefusal::UnknownUser;
        FriendshipId id;
        *sql << "INSERT INTO friendships (requester_id, addressee_id, user_low, user_high, status, created_at) "
                "VALUES (:from, :to, :low, :high, :status, :now) ON CONFLICT (user_low, user_high) DO NOTHING "
                "RETURNING id",
            soci::use(from), soci::use(to), soci::use(low), soci::use(high), soci::use(pending), soci::use(now),
            soci::into(id);
        // On a conflict DO NOTHING returns no row. The pair then got a record after the lookup
        // above, and the next pass reads it.
        if (!sql->got_data())
            continue;
        insertNotification(
            *sql, to, loadUser(*sql, from).username + " hat dir eine Freundschaftsanfrage geschickt.", std::nullopt, now);
        transaction.commit();
        return SentRequest{id, false};
    }
    // Reached when both passes were overtaken, for example when the insert met another request and
    // that record was deleted before it could be locked.
    throw std::runtime_error("a friend request kept meeting concurrent changes of the same pair");
}

// The record is locked before its status is read, so of two answers at the same time the second
// sees what the first one did.
std::variant<Friendship, FriendRefusal> FriendStore::accept(FriendshipId id, UserId by) {
    const auto now = nowSeconds();
    auto sql = m_database.session();
    WriteTransaction transaction(*sql, m_database.backend());
    const auto record = lockRecord(*sql, m_database.backend(), id);
    // Comes first, so that strangers learn nothing about the record, not even whether it is
    // accepted.
    if (!record || (record->requester != by && record->addressee != by))
        return FriendRefusal::NotFound;
    // Comes before the addressee check: the requester of an accepted friendship gets
    // AlreadyAccepted and not NotAddressee.
    if (record->status == kStatusAccepted)
        return FriendRefusal::AlreadyAccepted;
    if (record->addressee != by)
        return FriendRefusal::NotAddressee;
    markAccepted(*sql, id, now);
    notifyAccepted(*sql, record->requester, loadUser(*sql, by), now);
    // Built for the accepting user, so the friend is the requester, and `now` is the same time
    // that markAccepted has stored.
    Friendship friendship{id, loadUser(*sql, record->requester), now};
    transaction.commit();
    return friendship;
}

// Applies the same checks in the same order as accept, then deletes the row. No notification is
// written.
std::optional<FriendRefusal> FriendStore::decline(FriendshipId id, UserId by) {
    auto sql = m_database.session();
    WriteTransaction transaction(*sql, m_database.backend());
    const auto record = lockRecord(*sql, m_database.backend(), id);
    if (!record || (record->requester != by && record->addressee != by))
        return FriendRefusal::NotFound;
    // An existing friendship is ended through remove(), which both sides may use.
    if (record->status == kStatusAccepted)
        return FriendRefusal::AlreadyAccepted;
    if (record->addressee != by)
        return FriendRefusal::NotAddressee;
    *sql << "DELETE FROM friendships WHERE id = :id", soci::use(id);
    transaction.commit();
    return std::nullopt;
}

bool FriendStore::remove(FriendshipId id, UserId by) {
    auto sql = m_database.session();
    // Ownership test and deletion are one statement, so nothing can change between them. The
    // status plays no part, so an open request is deleted as well. The user id is bound twice,
    // under two names.
    soci::statement statement = (sql->prepare << "DELETE FROM friendships WHERE id = :id AND (requester_id = :by "
                                                 "OR addressee_id = :by2)",
        soci::use(id), soci::use(by), soci::use(by));
    statement.execute(true);
    // No affected row means that the id is unknown or that the user is not part of the pair.
    return statement.get_affected_rows() > 0;
}

} // namespace kavrel::server
