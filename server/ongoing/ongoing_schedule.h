#pragma once

// The weekly schedule of a title's running season, as pure functions of an instant: how many
// episodes are out, when the next one comes, and how many of them are new to one library entry.
//
// Release times are wall-clock times of one time zone of the tz database (the operating system's
// tzdata), so that a change to or from daylight-saving time does not move an episode by an hour.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace date {
class time_zone;
}

namespace kavrel::server {

inline constexpr const char* kDefaultTimeZone = "Europe/Berlin";

// A calendar date as the days since 1970-01-01.
using CalendarDay = std::int64_t;

// "2027-02-28" -> its day; none for text of another form, a year outside 1970 to 9999, or a date that
// does not exist ("2027-02-30").
std::optional<CalendarDay> parseCalendarDate(std::string_view text);
// "YYYY-MM-DD".
std::string formatCalendarDate(CalendarDay day);
// 0 Sunday, 1 Monday, ..., 6 Saturday.
int weekdayOf(CalendarDay day);

// "18:05" -> minutes after midnight; none unless two digits, a colon and two digits within 00:00 to 23:59.
std::optional<int> parseClockTime(std::string_view text);
// "HH:MM".
std::string formatClockTime(int minuteOfDay);

// A zone of the tz database. Cheap to copy; the zone itself lives as long as the program.
class TimeZone {
public:
    // None for a name the tz database does not know.
    static std::optional<TimeZone> locate(const std::string& name);

    std::string name() const;
    // The instant (epoch seconds) at which this zone's clocks show `minuteOfDay` on `day`. A time
    // that the change to daylight-saving time skips counts as the end of the gap; a time that the
    // change back repeats counts as its first occurrence.
    std::int64_t instantOf(CalendarDay day, int minuteOfDay) const;
    // The local date of an instant.
    CalendarDay dayOf(std::int64_t instant) const;

    // kDefaultTimeZone, located once. Throws std::runtime_error when the tz database lacks it.
    static const TimeZone& fallback();

private:
    explicit TimeZone(const date::time_zone* zone) : m_zone(zone) {}

    const date::time_zone* m_zone;
};

// A running season: `episodesAtActivation` out at `activatedAt`, then one episode each week on
// `releaseWeekday` at `releaseMinute` local time, at every such instant after activation.
struct WeeklySchedule {
    std::int64_t activatedAt = 0;
    std::int64_t episodesAtActivation = 0;
    // 0 Sunday to 6 Saturday.
    int releaseWeekday = 0;
    // Minutes after local midnight.
    int releaseMinute = 0;
    // The season's episode count, when the catalogue knows it.
    std::optional<std::int64_t> seasonEpisodes;
    // Broadcast breaks, in any order. A break on a release day after activation skips that week:
    // its episode comes a week later, and every later episode with it. A break on any other day
    // changes nothing.
    std::vector<CalendarDay> pauses;
};

struct ReleaseState {
    // Episodes of the season out at the instant asked about.
    std::int64_t releasedEpisodes = 0;
    // The next release after that instant; none once the season's known episode count is out.
    std::optional<std::int64_t> nextEpisodeAt;
};

ReleaseState releaseStateAt(const WeeklySchedule& schedule, const TimeZone& zone, std::int64_t now);

// The released episodes of season `seasonNumber` that one library entry has not seen: all of them
// while the entry is in an earlier season (or has no progress), none once it is in a later one,
// otherwise those after its current episode.
std::int64_t newEpisodesForUser(std::int64_t releasedEpisodes, std::int64_t seasonNumber,
    std::optional<std::int64_t> currentSeason, std::optional<std::int64_t> currentEpisode);

// What a library entry of a title in ongoing mode carries: {newEpisodesForUser, nextEpisodeAt}.
struct OngoingInfo {
    std::int64_t newEpisodesForUser = 0;
    std::optional<std::int64_t> nextEpisodeAt;
};

} // namespace kavrel::server
