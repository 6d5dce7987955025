#pragma once

// Each user's library: one entry per followed title.

#include "server/common/ids.h"
#include "server/common/time.h"
#include "server/media/media_store.h"
#include "server/ongoing/ongoing_schedule.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::server {

class Database;

struct LibraryEntry {
    LibraryEntryId id;
    TitleSummary mediaTitle;
    std::string status;
    std::optional<std::int64_t> currentSeason;
    std::optional<std::int64_t> currentEpisode;
    std::optional<std::int64_t> rating;
    bool isFavorite = false;
    std::int64_t updatedAt = 0;
    // Set while the title is in ongoing mode, computed when the entry is read.
    std::optional<OngoingInfo> ongoingInfo;
};

struct LibraryFilter {
    std::optional<std::string> status;
    // "MOVIE" also takes anime in the movie format.
    std::optional<std::string> type;
    std::optional<std::string> genre;
};

// The fields one save changes; the values are valid. No field at all only makes sure the entry exists.
struct LibraryChange {
    std::optional<std::string> status;
    std::optional<bool> isFavorite;
    std::optional<std::int64_t> rating;
    std::optional<std::int64_t> currentSeason;
    std::optional<std::int64_t> currentEpisode;

    bool empty() const { return !status && !isFavorite && !rating && !currentSeason && !currentEpisode; }
};

// {id, mediaTitle (summary), status, currentSeason, currentEpisode, rating, isFavorite,
//  ongoingInfo: {newEpisodesForUser, nextEpisodeAt} or null, updatedAt}.
nlohmann::json libraryEntryJson(const LibraryEntry& entry);

class LibraryStore {
public:
    // The clock and the time zone of release times give each entry's ongoingInfo; the clock must outlive the store.
    explicit LibraryStore(
        Database& database, const Clock& clock = systemClock(), const TimeZone& zone = TimeZone::fallback())
        : m_database(database), m_clock(clock), m_zone(zone) {}

    // Most recently changed first.
    std::vector<LibraryEntry> list(UserId userId, const LibraryFilter& filter);
    std::optional<LibraryEntry> find(UserId userId, TitleId titleId);
    // Adds the title to the library (status "PLANNED", no progress, no rating) unless it is
    // there already, then applies the change. None when the title does not exist.
    std::optional<LibraryEntry> save(UserId userId, TitleId titleId, const LibraryChange& change);
    // Whether an entry was removed.
    bool remove(UserId userId, TitleId titleId);

private:
    Database& m_database;
    const Clock& m_clock;
    TimeZone m_zone;
};

} // namespace kavrel::server
