#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ui/catalog/catalog_service.h"
#include "ui/catalog/media_records.h"
#include "ui/core/endpoint.h"
#include "ui/core/public_user.h"

namespace kavrel {

// The records and endpoints of friendships and groups (the group list and sharing a title into a group are the
// catalogue's: ui/catalog/catalog_service.h). Parsing is tolerant: an identifier may be a string or an
// integer, an optional member of the wrong type reads as absent, and a list element without its id or its user
// is left out.

// A friendship, accepted or still a request: one id names it in both states.
struct Friendship {
    std::string friendshipId;
    PublicUser friendUser;  // the service's `friend`: the other user

    bool operator==(const Friendship&) const = default;
};

// An open request another user sent to the signed-in user.
struct FriendRequest {
    std::string friendshipId;
    PublicUser from;

    bool operator==(const FriendRequest&) const = default;
};

struct GroupMember {
    std::string id;  // the membership
    std::string role;
    PublicUser user;

    bool isOwner() const { return role == kOwnerRole; }
    bool operator==(const GroupMember&) const = default;
};

struct GroupDetail {
    std::string name;
    std::optional<std::string> description;
    std::vector<GroupMember> members;  // in the order to show

    bool operator==(const GroupDetail&) const = default;
};

// A title shared into a group.
struct GroupPost {
    std::string id;
    MediaTitle mediaTitle;
    std::optional<std::string> note;
    PublicUser user;  // who shared it

    bool operator==(const GroupPost&) const = default;
};

std::vector<Friendship> parseFriendships(const nlohmann::json& list);
std::vector<FriendRequest> parseFriendRequests(const nlohmann::json& list);
// A detail that is not an object reads as none; members without an id or a user are left out.
std::optional<GroupDetail> parseGroupDetail(const nlohmann::json& record);
// Posts without an id or a title with an id are left out; a post without a user keeps an empty one.
std::vector<GroupPost> parseGroupPosts(const nlohmann::json& list);

// The service's endpoints. All are signed in; ids are percent-encoded into paths. Only the reads answer a record;
// the answers of the writes are not read.

// GET /friends
Endpoint<std::vector<Friendship>> friendList();
// GET /friends/requests
Endpoint<std::vector<FriendRequest>> friendRequests();
// POST /friends/request {userId}: asks the user for friendship. The answer is not read.
Endpoint<void> sendFriendRequest(const std::string& userId);
// POST /friends/{friendshipId}/accept, without a body.
Endpoint<void> acceptFriendRequest(const std::string& friendshipId);
// POST /friends/{friendshipId}/decline, without a body.
Endpoint<void> declineFriendRequest(const std::string& friendshipId);
// DELETE /friends/{friendshipId}
Endpoint<void> removeFriend(const std::string& friendshipId);

// POST /groups {name, description}; `description` is left out of the body when none is given.
Endpoint<void> createGroup(const std::string& name, const std::optional<std::string>& description);
// GET /groups/{id}
Endpoint<GroupDetail> groupDetail(const std::string& groupId);
// GET /groups/{id}/posts
Endpoint<std::vector<GroupPost>> groupPosts(const std::string& groupId);
// POST /groups/{id}/members {userId}
Endpoint<void> addGroupMember(const std::string& groupId, const std::string& userId);
// DELETE /groups/{id}/members/me
Endpoint<void> leaveGroup(const std::string& groupId);
// DELETE /groups/{id}
Endpoint<void> deleteGroup(const std::string& groupId);

}
