#include "ui/community/social_service.h"

#include <nlohmann/json.hpp>

#include "ui/service/json_fields.h"
#include "ui/service/query_string.h"

namespace kavrel {

using nlohmann::json;

namespace {

std::string friendPath(const std::string& friendshipId) { return "/friends/" + encodeUriComponent(friendshipId); }
std::string groupPath(const std::string& groupId) { return "/groups/" + encodeUriComponent(groupId); }

std::optional<PublicUser> userField(const json& record, std::string_view key) {
    const json* user = objectField(record, key);
    return user ? parsePublicUser(*user) : std::nullopt;
}

template <class T, class Parse>
std::vector<T> parseList(const json& list, Parse parse) {
    std::vector<T> items;
    if (!list.is_array())
        return items;
    for (const auto& record : list) {
        if (auto item = parse(record))
            items.push_back(std::move(*item));
    }
    return items;
}

Result<std::vector<Friendship>> readFriendships(const json& answer) {
    if (!answer.is_array())
        return badAnswer();
    return parseFriendships(answer);
}

Result<std::vector<FriendRequest>> readFriendRequests(const json& answer) {
    if (!answer.is_array())
        return badAnswer();
    return parseFriendRequests(answer);
}

Result<GroupDetail> readGroupDetail(const json& answer) {
    if (auto detail = parseGroupDetail(answer))
        return std::move(*detail);
    return badAnswer();
}

Result<std::vector<GroupPost>> readGroupPosts(const json& answer) {
    if (!answer.is_array())
        return badAnswer();
    return parseGroupPosts(answer);
}

}

std::vector<Friendship> parseFriendships(const json& list) {
    return parseList<Friendship>(list, [](const json& record) -> std::optional<Friendship> {
        auto id = idField(record, "friendshipId");
        auto user = userField(record, "friend");
        if (!id || !user)
            return std::nullopt;
        return Friendship{std::move(*id), std::move(*user)};
    });
}

std::vector<FriendRequest> parseFriendRequests(const json& list) {
    return parseList<FriendRequest>(list, [](const json& record) -> std::optional<FriendRequest> {
        auto id = idField(record, "friendshipId");
        auto user = userField(record, "from");
        if (!id || !user)
            return std::nullopt;
        return FriendRequest{std::move(*id), std::move(*user)};
    });
}

std::optional<GroupDetail> parseGroupDetail(const json& record) {
    if (!record.is_object())
        return std::nullopt;
    GroupDetail detail;
    detail.name = stringField(record, "name").value_or("");
    detail.description = stringField(record, "description");
    if (const auto members = record.find("members"); members != record.end()) {
        detail.members = parseList<GroupMember>(*members, [](const json& member) -> std::optional<GroupMember> {
            auto id = idField(member, "id");
            auto user = userField(member, "user");
            if (!id || !user)
                return std::nullopt;
            return GroupMember{std::move(*id), stringField(member, "role").value_or(""), std::move(*user)};
        });
    }
    return detail;
}

std::vector<GroupPost> parseGroupPosts(const json& list) {
    return parseList<GroupPost>(list, [](const json& record) -> std::optional<GroupPost> {
        auto id = idField(record, "id");
        const json* titleRecord = objectField(record, "mediaTitle");
        auto title = titleRecord ? parseMediaTitle(*titleRecord) : std::nullopt;
        if (!id || !title)
            return std::nullopt;
        GroupPost post;
        post.id = std::move(*id);
        post.mediaTitle = std::move(*title);
        post.note = stringField(record, "note");
        if (auto user = userField(record, "user"))
            post.user = std::move(*user);
        else if (const json* sharer = objectField(record, "user"))
            post.user.username = stringField(*sharer, "username").value_or("");
        return post;
    });
}

Endpoint<std::vector<Friendship>> friendList() { return {signedIn("GET", "/friends"), readFriendships}; }

Endpoint<std::vector<FriendRequest>> friendRequests() {
    return {signedIn("GET", "/friends/requests"), readFriendRequests};
}

Endpoint<void> sendFriendRequest(const std::string& userId) {
    return {signedIn("POST", "/friends/request", json{{"userId", userId}})};
}

Endpoint<void> acceptFriendRequest(const std::string& friendshipId) {
    return {signedIn("POST", friendPath(friendshipId) + "/accept")};
}

Endpoint<void> declineFriendRequest(const std::string& friendshipId) {
    return {signedIn("POST", friendPath(friendshipId) + "/decline")};
}

Endpoint<void> removeFriend(const std::string& friendshipId) { return {signedIn("DELETE", friendPath(friendshipId))}; }

Endpoint<void> createGroup(const std::string& name, const std::optional<std::string>& description) {
    json body{{"name", name}};
    if (description)
        body["description"] = *description;
    return {signedIn("POST", "/groups", body)};
}

Endpoint<GroupDetail> groupDetail(const std::string& groupId) {
    return {signedIn("GET", groupPath(groupId)), readGroupDetail};
}

Endpoint<std::vector<GroupPost>> groupPosts(const std::string& groupId) {
    return {signedIn("GET", groupPath(groupId) + "/posts"), readGroupPosts};
}

Endpoint<void> addGroupMember(const std::string& groupId, const std::string& userId) {
    return {signedIn("POST", groupPath(groupId) + "/members", json{{"userId", userId}})};
}

Endpoint<void> leaveGroup(const std::string& groupId) { return {signedIn("DELETE", groupPath(groupId) + "/members/me")}; }

Endpoint<void> deleteGroup(const std::string& groupId) { return {signedIn("DELETE", groupPath(groupId))}; }

}
