/*
 * Reads pages of the feed, records thanks and turns items and pages into JSON. A page is put
 * together in steps on one session: first the item rows, then the titles and contributors they
 * name, and last both are matched to the rows in memory. A thanks runs in one write transaction
 * that stores it, raises the item's count, and rewards and notifies the contributor. The count is
 * kept on the item itself, so reading a page counts no thanks rows.
 */
#include "server/community/feed_store.h"

#include "server/db/database.h"
#include "server/db/soci.h"
#include "server/notifications/notification_store.h"
#include "server/users/user_store.h"

#include <nlohmann/json.hpp>

#include <unordered_map>

namespace kavrel::server {

namespace {

// One row of community_feed_items.
struct FeedRow {
    FeedItemId id;
    std::string kind;
    TitleId titleId;
    UserId userId;
    int isAnonymous = 0;
    std::int64_t thanksCount = 0;
    std::int64_t createdAt = 0;
};

} // namespace

// Checks isAnonymous again although page() leaves the user of such an item unset, so an item
// filled in elsewhere with both still shows no user.
nlohmann::json feedItemJson(const FeedItem& item) {
    const auto createdAt = formatIsoUtc(item.createdAt);
    return {
        {"id", item.id},
        {"kind", item.kind},
        {"mediaTitle", item.mediaTitle ? titleSummaryJson(*item.mediaTitle) : nlohmann::json(nullptr)},
        {"user", item.user && !item.isAnonymous ? publicUserJson(*item.user) : nlohmann::json(nullptr)},
        {"isAnonymous", item.isAnonymous},
        {"thanksCount", item.thanksCount},
        {"createdAt", createdAt},
        // Items are not edited: the moment they were published is also their last change.
        {"updatedAt", createdAt},
    };
}

nlohmann::json feedPageJson(const FeedPage& page) {
    auto items = nlohmann::json::array();
    for (const auto& item : page.items)
        items.push_back(feedItemJson(item));
    return {{"items", std::move(items)}, {"page", page.page}, {"pageSize", kFeedPageSize}, {"hasMore", page.hasMore}};
}

FeedPage FeedStore::page(std::int64_t page) {
    FeedPage answer;
    answer.page = page;
    // One more than a page tells whether another follows. The inner query walks only the index on
    // (created_at, id), so skipping to a deep page does not read the rows it skips.
    const std::int64_t limit = kFeedPageSize + 1;
    // Page 1 skips nothing; page 3 skips (3 - 1) * 20 = 40 rows and asks for up to 21.
    const std::int64_t offset = (page - 1) * kFeedPageSize;
    auto sql = m_database.session();
    std::vector<FeedRow> rows;
    {
        // Must outlive the statement, which is bound to its fields: each fetch overwrites this one
        // row, and push_back keeps a copy.
        FeedRow row;
        // The order is given twice because a join does not promise to keep the order of its inner
        // query: the inner one picks the page's rows, the outer one sorts them.
        soci::statement statement = (sql->prepare << "SELECT f.id, f.kind, f.media_title_id, f.user_id, f.is_anonymous, "
                                                     "f.thanks_count, f.created_at FROM community_feed_items f "
                                                     "JOIN (SELECT id FROM community_feed_items "
                                                     "ORDER BY created_at DESC, id DESC LIMIT :limit OFFSET :offset) "
                                                     "newest ON newest.id = f.id "
                                                     "ORDER BY f.created_at DESC, f.id DESC",
            soci::use(limit), soci::use(offset), soci::into(row.id), soci::into(row.kind), soci::into(row.titleId),
            soci::into(row.userId), soci::into(row.isAnonymous), soci::into(row.thanksCount),
            soci::into(row.createdAt));
        statement.execute();
        while (statement.fetch())
            rows.push_back(row);
    }
    // With 21 rows another page follows, and the extra row is dropped before its title and
    // contributor would be loaded. Exactly 20 rows mean that this page is the last.
    if (static_cast<std::int64_t>(rows.size()) > kFeedPageSize) {
        answer.hasMore = true;
        rows.resize(kFeedPageSize);
    }

    std::vector<TitleId> titleIds;
    std::vector<UserId> contributorIds;
    for (const auto& row : rows) {
        titleIds.push_back(row.titleId);
        // The contributor of an anonymous item is not even read.
        if (row.isAnonymous == 0)
            contributorIds.push_back(row.userId);
    }
    // Keyed by id, so the order in which the titles are loaded does not matter, and a title that
    // several items share is held once.
    std::unordered_map<TitleId, TitleSummary> titles;
    for (auto& title : loadTitleSummaries(*sql, titleIds))
        titles.emplace(title.id, std::move(title));
    std::unordered_map<UserId, PublicUser> contributors;
    for (auto& user : loadPublicUsers(*sql, contributorIds))
        contributors.emplace(user.id, std::move(user));

    for (const auto& row : rows) {
        FeedItem item{row.id, row.kind, std::nullopt, std::nullopt, row.isAnonymous != 0, row.thanksCount,
            row.createdAt};
        // Copied, not moved, because a later item of the page may need the same title.
        if (const auto title = titles.find(row.titleId); title != titles.end())
            item.mediaTitle = title->second;
        if (!item.isAnonymous)
            if (const auto user = contributors.find(row.userId); user != contributors.end())
                item.user = user->second;
        answer.items.push_back(std::move(item));
    }
    return answer;
}

// Both refusals return before anything is written and without a commit. After them, the insert
// decides whether this is the first thanks; only then do the count, the points and the
// notification change, and they become visible together at the commit.
std::variant<std::int64_t, ThanksRefusal> FeedStore::thank(FeedItemId itemId, UserId userId) {
    const auto now = m_clock.nowSeconds();
    auto sql = m_database.session();
    WriteTransaction transaction(*sql, m_database.backend());
    UserId contributor;
    TitleId titleId;
    // On PostgreSQL the item stays while the thanks is written (a title deleted meanwhile waits); on
    // SQLite the write transaction holds the whole database already.
    const std::string lock = m_database.backend() == Backend::Postgresql ? " FOR NO KEY UPDATE" : "";
    *sql << "SELECT user_id, media_title_id FROM community_feed_items WHERE id = :id" + lock, soci::use(itemId),
        soci::into(contributor), soci::into(titleId);
    if (!sql->got_data())
        return ThanksRefusal::NotFound;
    if (contributor == userId)
        return ThanksRefusal::OwnItem;

    // The key (item, user) lets one thanks in; a repeated one, also one racing the first, inserts nothing.
    soci::statement insert = (sql->prepare << "INSERT INTO community_feed_thanks (feed_item_id, user_id, created_at) "
                                              "VALUES (:item, :user, :now) "
                                              "ON CONFLICT (feed_item_id, user_id) DO NOTHING",
        soci::use(itemId), soci::use(userId), soci::use(now));
    insert.execute(true);
    // One affected row means a new thanks, none means that the user had already given it.
    if (insert.get_affected_rows() > 0) {
        *sql << "UPDATE community_feed_items SET thanks_count = thanks_count + 1 WHERE id = :id", soci::use(itemId);
        addXp(*sql, contributor, kXpPerThanks);
        const auto thanking = loadPublicUsers(*sql, {userId});
        const auto titles = loadTitleSummaries(*sql, {titleId});
        // The blank before the title belongs to the title part, so without a title the sentence
        // has no double space. With both present it reads "kai hat sich für deinen Beitrag
        // „Frieren“ bedankt."
        const std::string who = thanking.empty() ? std::string("Jemand") : thanking.front().username;
        const std::string about = titles.empty() ? std::string() : " „" + germanTitleName(titles.front()) + "“";
        insertNotification(*sql, contributor, who + " hat sich für deinen Beitrag" + about + " bedankt.", titleId, now);
    }
    // Read after the update and inside the transaction, so a first thanks is already in the
    // number: a count of 1 answers 2, and a repeated thanks answers 2 again.
    std::int64_t count = 0;
    *sql << "SELECT thanks_count FROM community_feed_items WHERE id = :id", soci::use(itemId), soci::into(count);
    transaction.commit();
    return count;
}

} // namespace kavrel::server
