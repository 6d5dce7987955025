/*
 * Checks the schedule functions against fixed instants, without a database or the current time.
 * Most of the release cases start from one Tuesday schedule and change a field or two, then ask
 * for the state just before, at or after a release. Expected instants are written in UTC while the
 * schedule runs on Berlin time, so the clock changes show up as a different UTC hour. The
 * remaining tests cover a library entry's progress and the strict reading of dates, times and zone
 * names.
 */
#include "server/ongoing/ongoing_schedule.h"

#include "server/common/time.h"

#include <gtest/gtest.h>

#include <string>

namespace kavrel::server {
namespace {

// "2027-01-19T17:00" (UTC) -> epoch seconds.
std::int64_t utc(const std::string& text) {
    // Ten characters of date, then the clock time from position 11, past the T.
    const auto day = parseCalendarDate(text.substr(0, 10));
    const auto minute = parseClockTime(text.substr(11, 5));
    // A malformed text is reported but does not stop the test; value_or keeps the return below
    // from reading an empty optional.
    EXPECT_TRUE(day && minute) << text;
    return day.value_or(0) * 86400 + minute.value_or(0) * 60;
}

// Located on first use and then shared by the cases; value() throws if the tz database lacks the
// zone.
const TimeZone& berlin() {
    static const auto zone = TimeZone::locate("Europe/Berlin").value();
    return zone;
}

// Tuesday 2027-01-12 at 18:00 in Berlin (17:00 UTC): three episodes out, one more each Tuesday at 18:00.
WeeklySchedule tuesdayAtSix() {
    WeeklySchedule schedule;
    schedule.activatedAt = utc("2027-01-12T17:00");
    schedule.episodesAtActivation = 3;
    schedule.releaseWeekday = 2;
    schedule.releaseMinute = 18 * 60;
    return schedule;
}

struct ReleaseCase {
    const char* name;
    WeeklySchedule schedule;
    const char* now;
    std::int64_t released;
    // UTC; empty for none.
    std::string next;
};

// Compares as text, so a failed check shows a readable time and a missing release is simply the
// empty string.
std::string nextText(const ReleaseState& state) {
    return state.nextEpisodeAt ? formatIsoUtc(*state.nextEpisodeAt) : std::string();
}

TEST(OngoingScheduleTest, ReleasedEpisodesAndNextReleaseAtAnInstant) {
    auto pausedOn19th = tuesdayAtSix();
    pausedOn19th.pauses = {parseCalendarDate("2027-01-19").value()};
    auto pausedTwice = tuesdayAtSix();
    // The later date stands first on purpose: the result must not depend on the order of the
    // breaks.
    pausedTwice.pauses = {parseCalendarDate("2027-01-26").value(), parseCalendarDate("2027-01-19").value()};
    auto pausedOnAWednesday = tuesdayAtSix();
    // 2027-01-20 is a Wednesday, so both Tuesdays up to 01-26 still count: 3 + 2 = 5.
    pausedOnAWednesday.pauses = {parseCalendarDate("2027-01-20").value()};
    auto pausedBeforeActivation = tuesdayAtSix();
    // A Tuesday, but before the first release day 01-19, so it lies outside the counted range.
    pausedBeforeActivation.pauses = {parseCalendarDate("2027-01-05").value()};
    auto fiveInTheSeason = tuesdayAtSix();
    // 3 at activation and two releases reach 5 on 01-26; from then on no next release is expected.
    fiveInTheSeason.seasonEpisodes = 5;
    auto activatedInTheMorning = tuesdayAtSix();
    // 09:00 UTC is 10:00 in Berlin, before 18:00, so the day of activation is itself the first
    // release day.
    activatedInTheMorning.activatedAt = utc("2027-01-12T09:00");

    // Tuesday 2027-03-16 18:00 CET; summer time starts on Sunday 2027-03-28: 18:00 is 16:00 UTC from then on.
    auto intoSummer = tuesdayAtSix();
    intoSummer.activatedAt = utc("2027-03-16T17:00");
    intoSummer.episodesAtActivation = 1;
    // Tuesday 2027-10-19 18:00 CEST; summer time ends on Sunday 2027-10-31: 18:00 is 17:00 UTC from then on.
    auto outOfSummer = tuesdayAtSix();
    outOfSummer.activatedAt = utc("2027-10-19T16:00");
    outOfSummer.episodesAtActivation = 1;
    // Sunday 02:30 does not exist on 2027-03-28 in Berlin: the episode comes when the clocks jump to 03:00.
    auto inTheSkippedHour = tuesdayAtSix();
    inTheSkippedHour.activatedAt = utc("2027-03-21T12:00");
    inTheSkippedHour.episodesAtActivation = 1;
    inTheSkippedHour.releaseWeekday = 0;
    // The skipped 02:30 becomes 03:00 summer time, 01:00 UTC. A week later 02:30 exists again and
    // is 00:30 UTC, which the last of these cases expects.
    inTheSkippedHour.releaseMinute = 2 * 60 + 30;

    // The pairs a minute before and after a release pin down where the count changes. The case at
    // 01:00 UTC on 2027-03-28 asks at the exact release instant, which already counts as released.
    const ReleaseCase cases[] = {
        {"at activation", tuesdayAtSix(), "2027-01-12T17:00", 3, "2027-01-19T17:00:00Z"},
        {"a minute before the first release", tuesdayAtSix(), "2027-01-19T16:59", 3, "2027-01-19T17:00:00Z"},
        {"a minute after the first release", tuesdayAtSix(), "2027-01-19T17:01", 4, "2027-01-26T17:00:00Z"},
        {"a minute before the second release", tuesdayAtSix(), "2027-01-26T16:59", 4, "2027-01-26T17:00:00Z"},
        {"a minute after the second release", tuesdayAtSix(), "2027-01-26T17:01", 5, "2027-02-02T17:00:00Z"},
        {"before activation", tuesdayAtSix(), "2027-01-10T12:00", 3, "2027-01-19T17:00:00Z"},
        {"release later on the day of activation", activatedInTheMorning, "2027-01-12T17:01", 4,
            "2027-01-19T17:00:00Z"},
        {"pause: the week without an episode", pausedOn19th, "2027-01-19T17:01", 3, "2027-01-26T17:00:00Z"},
        {"pause: the episode a week later", pausedOn19th, "2027-01-26T17:01", 4, "2027-02-02T17:00:00Z"},
        {"pause: every later episode a week later", pausedOn19th, "2027-02-02T17:01", 5, "2027-02-09T17:00:00Z"},
        {"two pauses in a row", pausedTwice, "2027-01-12T18:00", 3, "2027-02-02T17:00:00Z"},
        {"two pauses in a row, after them", pausedTwice, "2027-02-02T17:01", 4, "2027-02-09T17:00:00Z"},
        {"a pause on another weekday", pausedOnAWednesday, "2027-01-26T17:01", 5, "2027-02-02T17:00:00Z"},
        {"a pause before activation", pausedBeforeActivation, "2027-01-19T17:01", 4, "2027-01-26T17:00:00Z"},
        {"into summer time: last release in winter", intoSummer, "2027-03-23T17:01", 2, "2027-03-30T16:00:00Z"},
        {"into summer time: a minute before", intoSummer, "2027-03-30T15:59", 2, "2027-03-30T16:00:00Z"},
        {"into summer time: a minute after", intoSummer, "2027-03-30T16:01", 3, "2027-04-06T16:00:00Z"},
        {"out of summer time: last release in summer", outOfSummer, "2027-10-26T16:01", 2, "2027-11-02T17:00:00Z"},
        {"out of summer time: an hour before", outOfSummer, "2027-11-02T16:01", 2, "2027-11-02T17:00:00Z"},
        {"out of summer time: a minute after", outOfSummer, "2027-11-02T17:01", 3, "2027-11-09T17:00:00Z"},
        {"a release time the clocks skip", inTheSkippedHour, "2027-03-28T00:59", 1, "2027-03-28T01:00:00Z"},
        {"the week after the skipped hour", inTheSkippedHour, "2027-03-28T01:00", 2, "2027-04-04T00:30:00Z"},
        {"known season: before the last episode", fiveInTheSeason, "2027-01-19T17:01", 4, "2027-01-26T17:00:00Z"},
        {"known season: the last episode out", fiveInTheSeason, "2027-01-26T17:01", 5, ""},
        {"known season: months later", fiveInTheSeason, "2027-06-01T12:00", 5, ""},
    };
    // The name is added to each failure message, since the checks share the same two lines.
    for (const auto& testCase : cases) {
        const auto state = releaseStateAt(testCase.schedule, berlin(), utc(testCase.now));
        EXPECT_EQ(state.releasedEpisodes, testCase.released) << testCase.name;
        EXPECT_EQ(nextText(state), testCase.next) << testCase.name;
    }
}

TEST(OngoingScheduleTest, NewEpisodesCountFromTheEntrysProgress) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> season;
        std::optional<std::int64_t> episode;
        std::int64_t expected;
    };
    // Season 2 is running with 5 episodes out.
    const Case cases[] = {
        {"two episodes behind", 2, 3, 2},
        {"caught up", 2, 5, 0},
        {"one ahead", 2, 6, 0},
        {"in the previous season", 1, 12, 5},
        {"in a later season", 3, 1, 0},
        {"in the season without an episode", 2, std::nullopt, 5},
        {"no progress", std::nullopt, std::nullopt, 5},
    };
    // Two episodes behind: 5 - 3 = 2. One ahead would be 5 - 6 = -1 and must come out as 0, while
    // an entry in season 1 gets all 5 whatever its episode number.
    for (const auto& testCase : cases)
        EXPECT_EQ(newEpisodesForUser(5, 2, testCase.season, testCase.episode), testCase.expected) << testCase.name;
}

TEST(OngoingScheduleTest, DatesAndTimesAreReadStrictly) {
    EXPECT_EQ(parseCalendarDate("1970-01-01"), 0);
    // 2028 is a leap year; the same day in 2027 is among the refused texts below.
    EXPECT_EQ(formatCalendarDate(parseCalendarDate("2028-02-29").value()), "2028-02-29");
    // Covers the separate reasons for refusal: days and months that do not exist, wrong lengths,
    // other separators, a year before 1970 and a letter among the digits.
    for (const auto* text : {"2027-02-30", "2027-02-29", "2027-13-01", "2027-00-10", "2027-1-05", "27-01-05",
             "2027-01-05T", "2027/01/05", "", "1969-12-31", "2027-01-0a"})
        EXPECT_FALSE(parseCalendarDate(text)) << text;
    EXPECT_EQ(weekdayOf(parseCalendarDate("2027-01-12").value()), 2);
    // Five days after the Tuesday above: (2 + 5) % 7 = 0, the wrap to Sunday.
    EXPECT_EQ(weekdayOf(parseCalendarDate("2027-01-17").value()), 0);

    EXPECT_EQ(parseClockTime("00:00"), 0);
    EXPECT_EQ(parseClockTime("23:59"), 23 * 60 + 59);
    EXPECT_EQ(formatClockTime(18 * 60 + 5), "18:05");
    // "-1:00" has the right length and its colon in the right place, so only the digit check can
    // refuse it.
    for (const auto* text : {"24:00", "18:60", "7:30", "18:5", "18.00", "18:00:00", "-1:00", ""})
        EXPECT_FALSE(parseClockTime(text)) << text;

    // An unknown zone has to come back as an empty optional, not as an exception.
    EXPECT_FALSE(TimeZone::locate("Nowhere/City"));
    EXPECT_EQ(TimeZone::locate("Asia/Tokyo")->name(), "Asia/Tokyo");
}

} // namespace
} // namespace kavrel::server
