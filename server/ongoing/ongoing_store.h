#pragma once

// The ongoing mode of airing titles, one record per title: a running season whose episodes come
// weekly (status "ACTIVE"), or a season announced for a date ("ANNOUNCED"). Library reads derive
// every entry's ongoingInfo from it (loadLibraryReleases).

#include "server/common/ids.h"
#include "server/common/time.h"
#include "server/ongoing/ongoing_schedule.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace soci {
class session;
}

namespace kavrel::server {

class Database;

struct OngoingPauseIdTag;
using OngoingPauseId = Id<OngoingPauseIdTag>;

inline constexpr const char* kOngoingActive = "ACTIVE";
inline constexpr const char* kOngoingAnnounced = "ANNOUNCED";
// The status a title without a record answers.
inline constexpr const char* kOngoingInactive = "INACTIVE";

// At most this many breaks per running season.
inline constexpr std::size_t kMaxPausesPerTitle = 100;

struct OngoingPause {
    OngoingPauseId id;
    CalendarDay day = 0;
};

// A title's record as stored.
struct StoredRelease {
    std::string status;
    std::int64_t seasonNumber = 0;
    std::int64_t episodesAtActivation = 0;
    // Set while "ACTIVE".
    std::optional<std::int64_t> releaseWeekday;
    std::optional<std::int64_t> releaseMinute;
    // "YYYY-MM-DD"; set while "ANNOUNCED".
    std::optional<std::string> announcedDate;
    std::int64_t activatedAt = 0;
    // The episode count of the catalogue's season with seasonNumber; none when the catalogue has no episodes for it.
    std::optional<std::int64_t> seasonEpisodes;
    // By date.
    std::vector<OngoingPause> pauses;
};

// A title's record at one instant, as library reads use it.
struct TitleRelease {
    std::int64_t seasonNumber = 0;
    // False while the season is only announced: nothing is out, and the next "episode" is the start of the
    // announced day (none once it has passed).
    bool isRunning = false;
    ReleaseState state;
};

TitleRelease titleReleaseAt(const StoredRelease& release, const TimeZone& zone, std::int64_t now);
OngoingInfo ongoingInfoFor(
    const TitleRelease& release, std::optional<std::int64_t> currentSeason, std::optional<std::int64_t> currentEpisode);
// {newEpisodesForUser, nextEpisodeAt (ISO 8601 UTC or null)}.
nlohmann::json ongoingInfoJson(const OngoingInfo& info);

// The records of these titles at `now`, on the caller's session: one query per kMaxIdsPerQuery ids. Titles without a
// record are left out.
std::unordered_map<TitleId, TitleRelease> loadTitleReleases(
    soci::session& sql, const std::vector<TitleId>& titleIds, const TimeZone& zone, std::int64_t now);

// What GET /admin/ongoing-release/{id} answers.
struct OngoingRecord {
    // kOngoingActive, kOngoingAnnounced or kOngoingInactive.
    std::string status;
    std::optional<StoredRelease> release;
    // The number the next new season would get: one above the highest season of the catalogue, or of the running
    // season when that is higher.
    std::int64_t nextSeasonNumber = 1;
    // While "ACTIVE".
    std::optional<ReleaseState> state;
};

// A validated activation: schedule mode when episodesNow is above 0, announcement mode otherwise.
struct Activation {
    std::int64_t episodesNow = 0;
    int releaseWeekday = 0;
    int releaseMinute = 0;
    CalendarDay announcedDay = 0;
};

struct ActivationResult {
    std::int64_t seasonNumber = 0;
    std::int64_t notifiedUsers = 0;
};

enum class OngoingRefusal {
    TitleNotFound,
    // A film has no seasons.
    NoSeasons,
    AlreadyActive,
    // No record at all.
    NotInOngoingMode,
    // Breaks belong to a running season.
    NotRunning,
    AnnouncedDateInPast,
    NotAReleaseDay,
    PauseTaken,
    TooManyPauses,
    PauseNotFound,
};

class OngoingStore {
public:
    // The clock and the zone must outlive the store.
    OngoingStore(Database& database, const Clock& clock, const TimeZone& zone)
        : m_database(database), m_clock(clock), m_zone(zone) {}

    // None when there is no such title.
    std::optional<OngoingRecord> find(TitleId titleId);
    // In one transaction: records the season (schedule mode) or the announcement (announcement mode, which also
    // sets the title's announced date), moves the library entries waiting for it ("WAITING_SEASON" to
    // "SEASON_ANNOUNCED" when announced; "WAITING_SEASON" and "SEASON_ANNOUNCED" to "NEW_SEASON_AVAILABLE" when it
    // runs) and notifies every user with the title in the library. A running season is ended first
    // (deactivate); an announcement may be replaced.
    std::variant<ActivationResult, OngoingRefusal> activate(TitleId titleId, const Activation& activation,
        UserId moderator);
    // Removes the record and its breaks: every entry's ongoingInfo goes at once.
    std::optional<OngoingRefusal> deactivate(TitleId titleId);
    std::variant<OngoingPauseId, OngoingRefusal> addPause(TitleId titleId, CalendarDay day);
    std::optional<OngoingRefusal> removePause(TitleId titleId, OngoingPauseId pauseId);

private:
    Database& m_database;
    const Clock& m_clock;
    const TimeZone& m_zone;
};

} // namespace kavrel::server
