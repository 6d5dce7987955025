/*
 * Turns JSON answers about the feed and public users into records, and pairs each request with the
 * reader for its answer. The endpoint functions only describe a request; nothing is sent from
 * here. The readers reject an answer whose outer shape is wrong, while an unreadable element
 * inside a list is skipped, so one bad row does not cost the whole page.
 */
#include "ui/community/community_service.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "ui/service/json_fields.h"
#include "ui/service/query_string.h"

namespace kavrel {

using nlohmann::json;

namespace {

Result<FeedPage> readFeedPage(const json& answer) {
    // Checked here because parseFeedPage cannot report failure. An object without an items array
    // still succeeds, as an empty page.
    if (!answer.is_object())
        return badAnswer();
    return parseFeedPage(answer);
}

Result<std::int64_t> readThanksCount(const json& answer) {
    // A negative count reads as 0, but an absent one is an error, so the caller can tell it from a
    // real zero.
    if (auto count = integerField(answer, "thanksCount"))
        return std::max<std::int64_t>(*count, 0);
    return badAnswer();
}

Result<std::vector<PublicUser>> readPublicUsers(const json& answer) {
    if (!answer.is_array())
        return badAnswer();
    std::vector<PublicUser> users;
    std::set<std::string> seen;  // rows are keyed by user id
    for (const auto& record : answer) {
        auto user = parsePublicUser(record);
        // The test on user comes first so that an unreadable record is never dereferenced, and the
        // id is stored before the user is moved away.
        if (user && seen.insert(user->id).second)
            users.push_back(std::move(*user));
    }
    return users;
}

Result<PublicUser> readPublicUser(const json& answer) {
    if (auto user = parsePublicUser(answer))
        return std::move(*user);
    return badAnswer();
}

// Falls back to the bare name: a user of {"username":"mia"} becomes a record with an empty id, the
// name "mia" and no profile.
std::optional<PublicUser> parseContributor(const json& record) {
    const json* user = objectField(record, "user");
    if (!user)
        return std::nullopt;
    if (auto parsed = parsePublicUser(*user))
        return parsed;
    auto username = stringField(*user, "username");
    if (!username || username->empty())
        return std::nullopt;
    return PublicUser{{}, std::move(*username), std::nullopt};
}

}

std::optional<FeedItem> parseFeedItem(const json& record) {
    auto id = idField(record, "id");
    if (!id)
        return std::nullopt;
    FeedItem item;
    item.id = std::move(*id);
    // A missing kind becomes "", which is not an announcement, so the item is worded as a
    // submitted title.
    item.kind = stringField(record, "kind").value_or("");
    if (const json* title = objectField(record, "mediaTitle"))
        item.mediaTitle = parseMediaTitle(*title);
    item.user = parseContributor(record);
    item.updatedAt = stringField(record, "updatedAt").value_or("");
    item.thanksCount = std::max<std::int64_t>(integerField(record, "thanksCount").value_or(0), 0);
    return item;
}

FeedPage parseFeedPage(const json& answer) {
    FeedPage page;
    // contains() has to come before at(), which throws on a missing key.
    const json* items = answer.is_object() && answer.contains("items") ? &answer.at("items") : nullptr;
    if (!items || !items->is_array())
        return page;
    // Rows are keyed by id: a repeated item would be drawn twice under one key.
    std::set<std::string> seen;
    for (const auto& record : *items) {
        auto item = parseFeedItem(record);
        if (item && seen.insert(item->id).second)
            page.items.push_back(std::move(*item));
    }
    return page;
}

Endpoint<FeedPage> communityFeed(int page) {
    return {publicGet("/community/feed?page=" + std::to_string(page)), readFeedPage};
}

Endpoint<std::int64_t> thankFeedItem(const std::string& itemId) {
    return {signedIn("POST", "/community/feed/" + encodeUriComponent(itemId) + "/thanks"), readThanksCount};
}

Endpoint<std::vector<PublicUser>> searchPublicUsers(const std::string& query) {
    return {publicGet("/users/search?q=" + encodeUriComponent(query)), readPublicUsers};
}

Endpoint<PublicUser> publicUserProfile(const std::string& userId) {
    return {publicGet("/users/" + encodeUriComponent(userId) + "/public"), readPublicUser};
}

std::string shownName(const PublicUser& user) {
    if (user.profile && !user.profile->displayName.empty())
        return user.profile->displayName;
    return user.username;
}

std::int64_t shownLevel(const PublicUser& user) { return user.profile ? user.profile->level : 1; }

std::int64_t shownXp(const PublicUser& user) { return user.profile ? user.profile->xp : 0; }

}
