/*
 * Turns calendar dates and clock times into numbers and back, and works out from a weekly schedule
 * how many episodes are out at an instant. The release count is arithmetic on whole local days: a
 * first and a last release day are found, and the weeks between them are counted without stepping
 * through them. The time zone serves to find the local day of an instant and the instant of a
 * release, so a clock change moves the instant but not the count of weeks.
 */
#include "server/ongoing/ongoing_schedule.h"

#include <date/tz.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <stdexcept>

namespace kavrel::server {

namespace {

using Seconds = std::chrono::seconds;
using Days = date::days;

bool isDigit(char character) {
    return character >= '0' && character <= '9';
}

// Expects digits only, so callers run allDigits first; at most four digits arrive here, which an
// int holds easily.
int digits(std::string_view text) {
    int value = 0;
    for (const char character : text)
        value = value * 10 + (character - '0');
    return value;
}

// True for empty text, which is why the parsers check the length first.
bool allDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), isDigit);
}

// The first day at or after `day` that falls on `weekday`.
CalendarDay nextWeekday(CalendarDay day, int weekday) {
    // From a Thursday (4) to Tuesday (2): (2 - 4 + 7) % 7 = 5 days on. The + 7 keeps the remainder
    // from going negative.
    return day + (weekday - weekdayOf(day) + 7) % 7;
}

// The last day at or before `day` that falls on `weekday`.
CalendarDay previousWeekday(CalendarDay day, int weekday) {
    return day - (weekdayOf(day) - weekday + 7) % 7;
}

} // namespace

std::optional<CalendarDay> parseCalendarDate(std::string_view text) {
    // The length test comes first, so the fixed positions that follow exist.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !allDigits(text.substr(0, 4))
        || !allDigits(text.substr(5, 2)) || !allDigits(text.substr(8, 2)))
        return std::nullopt;
    const int year = digits(text.substr(0, 4));
    if (year < 1970)
        return std::nullopt;
    const date::year_month_day calendar{date::year{year}, date::month{static_cast<unsigned>(digits(text.substr(5, 2)))},
        date::day{static_cast<unsigned>(digits(text.substr(8, 2)))}};
    // ok() refuses month 0 or 13 and days the month lacks, before sys_days would turn them into
    // some other date.
    if (!calendar.ok())
        return std::nullopt;
    return date::sys_days{calendar}.time_since_epoch().count();
}

std::string formatCalendarDate(CalendarDay day) {
    const date::year_month_day calendar{date::sys_days{Days{day}}};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(calendar.year()),
        static_cast<unsigned>(calendar.month()), static_cast<unsigned>(calendar.day()));
    return text;
}

// The remainder of a negative day is negative, hence the + 7: day -1 gives (-1 + 7 + 4) % 7 = 3, a
// Wednesday.
int weekdayOf(CalendarDay day) {
    // 1970-01-01 was a Thursday.
    return static_cast<int>(((day % 7) + 7 + 4) % 7);
}

std::optional<int> parseClockTime(std::string_view text) {
    if (text.size() != 5 || text[2] != ':' || !allDigits(text.substr(0, 2)) || !allDigits(text.substr(3, 2)))
        return std::nullopt;
    const int hours = digits(text.substr(0, 2));
    const int minutes = digits(text.substr(3, 2));
    if (hours > 23 || minutes > 59)
        return std::nullopt;
    return hours * 60 + minutes;
}

std::string formatClockTime(int minuteOfDay) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", minuteOfDay / 60, minuteOfDay % 60);
    return text;
}

std::optional<TimeZone> TimeZone::locate(const std::string& name) {
    try {
        return TimeZone(date::locate_zone(name));
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

const TimeZone& TimeZone::fallback() {
    static const TimeZone zone(date::locate_zone(kDefaultTimeZone));
    return zone;
}

std::string TimeZone::name() const {
    return std::string(m_zone->name());
}

std::int64_t TimeZone::instantOf(CalendarDay day, int minuteOfDay) const {
    const auto local = date::local_days{Days{day}} + std::chrono::minutes{minuteOfDay};
    // choose::earliest takes the first of a repeated hour; a skipped time maps to the end of the gap either way.
    const auto instant = m_zone->to_sys(local, date::choose::earliest);
    return std::chrono::duration_cast<Seconds>(instant.time_since_epoch()).count();
}

// floor, not truncation, keeps local times before 1970 on their own day.
CalendarDay TimeZone::dayOf(std::int64_t instant) const {
    const auto local = m_zone->to_local(date::sys_seconds{Seconds{instant}});
    return date::floor<Days>(local).time_since_epoch().count();
}

// Example: 3 episodes at activation on Tuesday 2027-01-12 at 18:00, asked on 01-26 at 18:01. The
// first release day moves to 01-19, the last is 01-26, so (7 / 7) + 1 = 2 releases and 5 episodes.
ReleaseState releaseStateAt(const WeeklySchedule& schedule, const TimeZone& zone, std::int64_t now) {
    const int weekday = schedule.releaseWeekday;
    const int minute = schedule.releaseMinute;
    // The first release day after activation: an episode at the very instant of activation is among those
    // already out.
    auto firstDay = nextWeekday(zone.dayOf(schedule.activatedAt), weekday);
    if (zone.instantOf(firstDay, minute) <= schedule.activatedAt)
        firstDay += 7;
    // The last release day whose release instant has come by `now`.
    auto lastDay = previousWeekday(zone.dayOf(now), weekday);
    if (zone.instantOf(lastDay, minute) > now)
        lastDay -= 7;

    // A set, so that a date listed twice takes away one week only.
    const std::set<CalendarDay> pausedDays(schedule.pauses.begin(), schedule.pauses.end());
    std::int64_t releaseDays = lastDay < firstDay ? 0 : (lastDay - firstDay) / 7 + 1;
    for (const auto day : pausedDays)
        if (weekdayOf(day) == weekday && day >= firstDay && day <= lastDay)
            --releaseDays;

    ReleaseState state;
    state.releasedEpisodes = schedule.episodesAtActivation + releaseDays;
    // Before the first release the next one is firstDay, however early `now` is. The loop ends
    // because the breaks are finite.
    auto nextDay = lastDay < firstDay ? firstDay : lastDay + 7;
    while (pausedDays.contains(nextDay))
        nextDay += 7;
    state.nextEpisodeAt = zone.instantOf(nextDay, minute);
    // A catalogue count below the activation count does not lower the result: 6 at activation with
    // 5 known stays 6.
    if (schedule.seasonEpisodes && state.releasedEpisodes >= *schedule.seasonEpisodes) {
        state.releasedEpisodes = std::max(*schedule.seasonEpisodes, schedule.episodesAtActivation);
        state.nextEpisodeAt.reset();
    }
    return state;
}

std::int64_t newEpisodesForUser(std::int64_t releasedEpisodes, std::int64_t seasonNumber,
    std::optional<std::int64_t> currentSeason, std::optional<std::int64_t> currentEpisode) {
    if (!currentSeason || *currentSeason < seasonNumber)
        return releasedEpisodes;
    if (*currentSeason > seasonNumber)
        return 0;
    // A missing episode counts as 0, and an entry ahead of the releases gives 0, not a negative
    // number.
    return std::max<std::int64_t>(0, releasedEpisodes - currentEpisode.value_or(0));
}

} // namespace kavrel::server
