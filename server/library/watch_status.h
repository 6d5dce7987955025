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

} // namespace kavrel::server
