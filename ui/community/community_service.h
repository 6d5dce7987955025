#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ui/catalog/media_records.h"
#include "ui/core/endpoint.h"
#include "ui/core/public_user.h"

namespace kavrel {

// The records and endpoints of the community feed, the people finder and public profiles. Parsing is tolerant
// like the catalogue's: a member of the wrong type reads as absent, a list element without an id is left out.

// One contribution the service published to the feed.
struct FeedItem {
    std::string id;
    std::string kind;                       // "ANNOUNCEMENT", or any other kind for a submitted title
    std::optional<MediaTitle> mediaTitle;   // items without one are not shown
    std::optional<PublicUser> user;         // absent when the service hides the contributor
    std::string updatedAt;                  // ISO 8601, as sent
    std::int64_t thanksCount = 0;

    bool isAnnouncement() const { return kind == "ANNOUNCEMENT"; }
    bool operator==(const FeedItem&) const = default;
};

// The answer of GET /community/feed; only its items are read.
struct FeedPage {
    std::vector<FeedItem> items;  // in the order to show, each id once

    bool operator==(const FeedPage&) const = default;
};

// Reads a feed item; none without an id. A contributor without an id but with a user name keeps the name.
std::optional<FeedItem> parseFeedItem(const nlohmann::json& record);
// Reads the items of a feed page; a repeated id keeps its first item.
FeedPage parseFeedPage(const nlohmann::json& answer);

// GET /community/feed?page={page}, without the access token: one page of the feed, counted from 1.
Endpoint<FeedPage> communityFeed(int page = 1);
// POST /community/feed/{id}/thanks without a body; answers the item's thanks count after the thanks.
Endpoint<std::int64_t> thankFeedItem(const std::string& itemId);

// GET /users/search?q=… without the access token, the query percent-encoded exactly as typed: the users whose
// profile is public, as the service selects and orders them.
Endpoint<std::vector<PublicUser>> searchPublicUsers(const std::string& query);
// GET /users/{id}/public without the access token.
Endpoint<PublicUser> publicUserProfile(const std::string& userId);

// The name a user is shown by: the profile's display name when set and not empty, else the user name.
std::string shownName(const PublicUser& user);
// The level shown for a user: 1 without a profile.
std::int64_t shownLevel(const PublicUser& user);
// The experience points shown for a user: 0 without a profile.
std::int64_t shownXp(const PublicUser& user);

}
