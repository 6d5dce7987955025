/*
 * Stores and reads library entries in SQL, joined with title summaries and data on ongoing
 * releases. The list and the single lookup build different queries over the same column list and
 * share readEntries, which runs the query and then loads titles and releases on the same session.
 * A save checks the title, inserts a default row if needed and updates the given fields in one
 * transaction, then reads the entry back after the commit. Each public method takes its own
 * session from the database.
 */
#include "server/library/library_store.h"

#include "server/common/time.h"
#include "server/db/bound_query.h"
#include "server/db/database.h"
#include "server/media/title_filter_sql.h"
#include "server/common/watch_status.h"
#include "server/ongoing/ongoing_store.h"

#include <nlohmann/json.hpp>

namespace kavrel::server {

namespace {

// Buffer for one result row. SOCI fills the targets by position, so exchangeInto must follow the
// order of kEntryColumns exactly; a column added to one needs the same place in the other. The
// favourite flag is read as an integer and turned into a bool by toEntry.
struct EntryRow {
    LibraryEntry entry;
    int isFavorite = 0;
    // Set when the title is in ongoing mode.
    std::optional<std::string> ongoingStatus;

    void exchangeInto(soci::statement& statement) {
        statement.exchange(soci::into(entry.id));
        statement.exchange(soci::into(entry.mediaTitle.id));
        statement.exchange(soci::into(entry.status));
        statement.exchange(soci::into(entry.currentSeason));
        statement.exchange(soci::into(entry.currentEpisode));
        statement.exchange(soci::into(entry.rating));
        statement.exchange(soci::into(isFavorite));
        statement.exchange(soci::into(entry.updatedAt));
        statement.exchange(soci::into(ongoingStatus));
    }

    LibraryEntry toEntry() const {
        auto read = entry;
        read.isFavorite = isFavorite != 0;
        return read;
    }
};

// Over library_entries e LEFT JOIN ongoing_releases r (kOngoingJoin).
constexpr const char* kEntryColumns = "e.id, e.media_title_id, e.status, e.current_season, e.current_episode, "
                                      "e.rating, e.is_favorite, e.updated_at, r.status";
// A left join, so an entry whose title has no ongoing record stays in the result with a null
// r.status, which arrives as an empty ongoingStatus.
constexpr const char* kOngoingJoin = " LEFT JOIN ongoing_releases r ON r.media_title_id = e.media_title_id";

nlohmann::json optionalNumber(const std::optional<std::int64_t>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

// Reads the entries the query selects and attaches their titles and, for titles in ongoing mode, their
// ongoingInfo at `now`. The titles take two queries per kMaxIdsPerQuery entries; the ongoing records are joined to
// the entries and only their breaks and season lengths take one more query per kMaxIdsPerQuery titles in ongoing
// mode (none when there are none).
std::vector<LibraryEntry> readEntries(soci::session& sql, BoundQuery& query, const TimeZone& zone, std::int64_t now) {
    std::vector<LibraryEntry> entries;
    std::vector<TitleId> ongoingIds;
    {
        // The inner scope ends the statement before the next queries run on the same session.
        EntryRow row;
        soci::statement statement(sql);
        query.exchangeInto(statement);
        row.exchangeInto(statement);
        query.execute(statement);
        // Each fetch overwrites the same row object, so the entry is copied out before the next
        // one.
        while (statement.fetch()) {
            entries.push_back(row.toEntry());
            if (row.ongoingStatus)
                ongoingIds.push_back(row.entry.mediaTitle.id);
        }
    }
    std::vector<TitleId> titleIds;
    titleIds.reserve(entries.size());
    for (const auto& entry : entries)
        titleIds.push_back(entry.mediaTitle.id);
    auto titles = loadTitleSummaries(sql, titleIds);
    const auto releases = loadTitleReleases(sql, ongoingIds, zone, now);
    // Paired by id: a title deleted between the two reads takes its entry out of the answer instead of shifting
    // every later entry onto the wrong title.
    std::vector<LibraryEntry> complete;
    complete.reserve(entries.size());
    // One pass over two lists in the same order, where `titles` may lack some ids. For entries on
    // titles 5, 9, 3 and titles 5, 3: entry 5 takes titles[0], entry 9 meets id 3 and is dropped
    // while `next` stays 1, and entry 3 then takes titles[1]. This relies on loadTitleSummaries
    // keeping the order of titleIds.
    std::size_t next = 0;
    for (auto& entry : entries) {
        if (next < titles.size() && titles[next].id == entry.mediaTitle.id) {
            entry.mediaTitle = std::move(titles[next++]);
            // Looked up by title id, so entries outside ongoing mode find nothing and keep an
            // empty ongoingInfo. The user's season and episode go in because the info depends on
            // how far they have watched.
            if (const auto release = releases.find(entry.mediaTitle.id); release != releases.end())
                entry.ongoingInfo = ongoingInfoFor(release->second, entry.currentSeason, entry.currentEpisode);
            complete.push_back(std::move(entry));
        }
    }
    return complete;
}

std::optional<LibraryEntry> findEntry(
    soci::session& sql, UserId userId, TitleId titleId, const TimeZone& zone, std::int64_t now) {
    BoundQuery query;
    query << "SELECT " << kEntryColumns << " FROM library_entries e" << kOngoingJoin
          << " WHERE e.user_id = " << query.bind(userId) << " AND e.media_title_id = " << query.bind(titleId);
    // User and title together are unique in the table, as the conflict clause in save needs, so at
    // most one entry comes back. It is empty too when the title vanished between the two reads.
    auto entries = readEntries(sql, query, zone, now);
    if (entries.empty())
        return std::nullopt;
    return std::move(entries.front());
}

} // namespace

nlohmann::json libraryEntryJson(const LibraryEntry& entry) {
    return {
        {"id", entry.id},
        {"mediaTitle", titleSummaryJson(entry.mediaTitle)},
        {"status", entry.status},
        {"currentSeason", optionalNumber(entry.currentSeason)},
        {"currentEpisode", optionalNumber(entry.currentEpisode)},
        {"rating", optionalNumber(entry.rating)},
        {"isFavorite", entry.isFavorite},
        {"ongoingInfo", entry.ongoingInfo ? ongoingInfoJson(*entry.ongoingInfo) : nlohmann::json()},
        {"updatedAt", formatIsoUtc(entry.updatedAt)},
    };
}

std::vector<LibraryEntry> LibraryStore::list(UserId userId, const LibraryFilter& filter) {
    // Values go in through bind, which yields the text to place in the query, so user input such
    // as a genre is not pasted into the SQL. The selected columns do not use media_titles; it is
    // joined for the title filters.
    BoundQuery query;
    query << "SELECT " << kEntryColumns
          << " FROM library_entries e JOIN media_titles m ON m.id = e.media_title_id" << kOngoingJoin
          << " WHERE e.user_id = " << query.bind(userId);
    if (filter.status)
        query << " AND e.status = " << query.bind(*filter.status);
    addTitleFilters(query, filter.type, filter.genre);
    // Times are whole seconds, so entries changed within one second need the id to give a fixed
    // order.
    query << " ORDER BY e.updated_at DESC, e.id DESC";
    auto sql = m_database.session();
    return readEntries(*sql, query, m_zone, m_clock.nowSeconds());
}

std::optional<LibraryEntry> LibraryStore::find(UserId userId, TitleId titleId) {
    auto sql = m_database.session();
    return findEntry(*sql, userId, titleId, m_zone, m_clock.nowSeconds());
}

std::optional<LibraryEntry> LibraryStore::save(UserId userId, TitleId titleId, const LibraryChange& change) {
    const auto now = nowSeconds();
    auto sql = m_database.session();
    {
        WriteTransaction transaction(*sql, m_database.backend());
        // Asked before the insert, so an unknown title ends as an empty result with nothing
        // written.
        TitleId found;
        *sql << "SELECT id FROM media_titles WHERE id = :id", soci::use(titleId), soci::into(found);
        if (!sql->got_data())
            return std::nullopt;
        // Copied into a string because kDefaultWatchStatus is a string_view and the bound value
        // has to be an object SOCI can refer to while the statement runs. On a conflict the insert
        // leaves the present row as it is, its updated_at included.
        const std::string status(kDefaultWatchStatus);
        *sql << "INSERT INTO library_entries (user_id, media_title_id, status, is_favorite, created_at, updated_at) "
                "VALUES (:user, :title, :status, 0, :created, :updated) "
                "ON CONFLICT (user_id, media_title_id) DO NOTHING",
            soci::use(userId), soci::use(titleId), soci::use(status), soci::use(now), soci::use(now);
        // An empty change skips the update, so adding a title that is already there does not move
        // it to the top of the list.
        if (!change.empty()) {
            BoundQuery query;
            // Starting with updated_at means SET always has a first column, and each further field
            // can begin with a comma. For {"rating": 8} it sets updated_at and rating, and the
            // other columns keep their values.
            query << "UPDATE library_entries SET updated_at = " << query.bind(now);
            if (change.status)
                query << ", status = " << query.bind(*change.status);
            if (change.isFavorite)
                query << ", is_favorite = " << query.bind(std::int64_t{*change.isFavorite ? 1 : 0});
            if (change.rating)
                query << ", rating = " << query.bind(*change.rating);
            if (change.currentSeason)
                query << ", current_season = " << query.bind(*change.currentSeason);
            if (change.currentEpisode)
                query << ", current_episode = " << query.bind(*change.currentEpisode);
            query << " WHERE user_id = " << query.bind(userId) << " AND media_title_id = " << query.bind(titleId);
            soci::statement statement(*sql);
            query.exchangeInto(statement);
            query.execute(statement, true);
        }
        transaction.commit();
    }
    // Read back after the commit, so the answer holds the merged entry: a rating sent alone comes
    // back with the stored status and progress.
    return findEntry(*sql, userId, titleId, m_zone, m_clock.nowSeconds());
}

bool LibraryStore::remove(UserId userId, TitleId titleId) {
    auto sql = m_database.session();
    soci::statement statement = (sql->prepare << "DELETE FROM library_entries WHERE user_id = :user AND media_title_id = :title",
        soci::use(userId), soci::use(titleId));
    statement.execute(true);
    // No affected row means the title was not in this user's library; the route turns that into a
    // 404.
    return statement.get_affected_rows() > 0;
}

} // namespace kavrel::server
