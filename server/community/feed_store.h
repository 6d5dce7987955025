#pragma once

// The community feed: the contributions that approved new titles and season announcements publish
// (SubmissionReview writes the items), and the thanks users give for them.

#include "server/common/ids.h"
#include "server/common/time.h"
#include "server/media/media_store.h"
#include "server/users/public_user.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kavrel::server {

class Database;

struct FeedItemIdTag;
using FeedItemId = Id<FeedItemIdTag>;

// How many items one page of the feed holds.
inline constexpr std::int64_t kFeedPageSize = 20;
// The highest page number the feed accepts; far beyond any feed, and small enough that the offset
// it asks for stays a plain number.
inline constexpr std::int64_t kMaxFeedPage = 1'000'000;
// What each thanks brings the contributor.
inline constexpr std::int64_t kXpPerThanks = 2;

struct FeedItem {
    FeedItemId id;
    // The kind of the submission that published it: "NEW_TITLE" or "ANNOUNCEMENT".
    std::string kind;
    // None only when the title went away while the page was read.
    std::optional<TitleSummary> mediaTitle;
    // None for an anonymous contribution: its contributor is never loaded.
    std::optional<PublicUser> user;
    bool isAnonymous = false;
    std::int64_t thanksCount = 0;
    std::int64_t createdAt = 0;
};

struct FeedPage {
    std::vector<FeedItem> items;
    std::int64_t page = 1;
    bool hasMore = false;
};

// {id, kind, mediaTitle (summary or null), user (PublicUser, null when anonymous), isAnonymous,
//  thanksCount, createdAt, updatedAt}. An anonymous item carries nothing of its contributor.
nlohmann::json feedItemJson(const FeedItem& item);
// {items, page, pageSize, hasMore}.
nlohmann::json feedPageJson(const FeedPage& page);

enum class ThanksRefusal {
    NotFound,
    // The contributor thanking for their own item.
    OwnItem,
};

class FeedStore {
public:
    // The clock must outlive the store.
    explicit FeedStore(Database& database, const Clock& clock = systemClock())
        : m_database(database), m_clock(clock) {}

    // Page `page` (from 1; the caller checks 1..kMaxFeedPage) of kFeedPageSize items, newest first.
    FeedPage page(std::int64_t page);

    // The user thanks for the item: the first time the count rises, the contributor gets
    // kXpPerThanks and a notification; every later time nothing changes. Answers the item's count.
    std::variant<std::int64_t, ThanksRefusal> thank(FeedItemId itemId, UserId userId);

private:
    Database& m_database;
    const Clock& m_clock;
};

} // namespace kavrel::server
