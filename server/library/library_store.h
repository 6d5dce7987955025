#pragma once

// Each user's library: one entry per followed title.

#include "server/common/ids.h"
#include "server/media/media_store.h"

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
//  ongoingInfo: null, updatedAt}.
nlohmann::json libraryEntryJson(const LibraryEntry& entry);

class LibraryStore {
public:
    explicit LibraryStore(Database& database) : m_database(database) {}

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
};

} // namespace kavrel::server
