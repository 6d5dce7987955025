#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace kavrel::server {

// The statuses of a library entry, in the order the interface offers them.
inline constexpr std::array<std::string_view, 11> kWatchStatuses{
    "PLANNED",
    "WATCHING",
    "COMPLETED",
    "PAUSED",
    "DROPPED",
    "WAITING_SEASON",
    "SEASON_ANNOUNCED",
    "CANCELED",
    "REWATCHING",
    "NOT_INTERESTED",
    "NEW_SEASON_AVAILABLE",
};

// The status of a newly added entry.
inline constexpr std::string_view kDefaultWatchStatus = "PLANNED";

constexpr bool isWatchStatus(std::string_view value) {
    return std::find(kWatchStatuses.begin(), kWatchStatuses.end(), value) != kWatchStatuses.end();
}

// The statuses that speak of seasons, and what an entry with one becomes when its title loses its seasons (a
// series made a film): waiting for a season means everything there was is watched; a new season that was
// available is something the user has not finished.
struct SeasonlessStatus {
    std::string_view seasonStatus;
    std::string_view replacement;
};

inline constexpr SeasonlessStatus kSeasonlessStatuses[] = {
    {"WAITING_SEASON", "COMPLETED"},
    {"SEASON_ANNOUNCED", "COMPLETED"},
    {"NEW_SEASON_AVAILABLE", "WATCHING"},
};

} // namespace kavrel::server
