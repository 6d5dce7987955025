#pragma once

// Friend requests and friendships. A pair of users has at most one record: a request while it is
// open, the friendship once the addressee accepted it; both are named by the same id.

#include "server/common/ids.h"
#include "server/users/public_user.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace soci {
class session;
}

namespace kavrel::server {

class Database;

struct FriendshipIdTag;
using FriendshipId = Id<FriendshipIdTag>;

// The friends list and the open requests answer at most this many.
inline constexpr std::size_t kMaxFriendsListed = 1000;
inline constexpr std::size_t kMaxFriendRequestsListed = 200;

// One of the user's friendships, as GET /friends lists it.
struct Friendship {
    FriendshipId id;
    PublicUser friendUser;
    std::int64_t since = 0;
};

// An open request another user sent to the user.
struct FriendRequest {
    FriendshipId id;
    PublicUser from;
    std::int64_t createdAt = 0;
};

enum class FriendRefusal {
    // The user asked does not exist or keeps the profile private.
    UnknownUser,
    ToSelf,
    AlreadyFriends,
    // The caller's request to this user is still open.
    AlreadyRequested,
    // No request or friendship with this id that the caller is part of.
    NotFound,
    // Only the addressee accepts or declines a request.
    NotAddressee,
    AlreadyAccepted,
};

// A request sent: open, or accepted at once because the other user had asked the caller already.
struct SentRequest {
    FriendshipId id;
    bool isAccepted = false;
};

// {friendshipId, friend: PublicUser, since}.
nlohmann::json friendshipJson(const Friendship& friendship);
// {friendshipId, from: PublicUser, createdAt}.
nlohmann::json friendRequestJson(const FriendRequest& request);

// Whether the two users are friends (an accepted request), on the caller's session.
bool areFriends(soci::session& sql, UserId user, UserId other);

class FriendStore {
public:
    explicit FriendStore(Database& database) : m_database(database) {}

    // The user's friends by user name, at most kMaxFriendsListed.
    std::vector<Friendship> list(UserId userId);
    // Open requests sent to the user, newest first, at most kMaxFriendRequestsListed.
    std::vector<FriendRequest> openRequests(UserId userId);

    // Asks `to` to become friends with `from`; the addressee is notified. When `to` had asked `from`
    // already, that request is accepted instead and `to` is notified of the acceptance.
    std::variant<SentRequest, FriendRefusal> request(UserId from, UserId to);
    // The addressee accepts an open request; the requester is notified.
    std::variant<Friendship, FriendRefusal> accept(FriendshipId id, UserId by);
    // The addressee declines an open request; it is deleted without a notification.
    std::optional<FriendRefusal> decline(FriendshipId id, UserId by);
    // Either user ends the friendship (or the request); false when the caller is not part of it.
    bool remove(FriendshipId id, UserId by);

private:
    Database& m_database;
};

} // namespace kavrel::server
