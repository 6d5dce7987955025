/*
 * Checks how a title's ongoing record is created, replaced and removed, and which library entries
 * move with it. The fixture stores a series and a film and sets the fake clock to a fixed evening,
 * so the dates used in the tests are past, future or release days by the calendar alone. One test
 * takes five followers with different statuses through an announcement and then the schedule; the
 * other leads a title from no record to announced, running and back, asking for refused steps on
 * the way. The steps within a test build on each other, since the record stays in the database
 * between calls.
 */
#include "server/ongoing/ongoing_store.h"

#include "server/library/library_store.h"
#include "server/media/media_store.h"
#include "server/ongoing/ongoing_schedule.h"
#include "server/testing/fake_clock.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <variant>

namespace kavrel::server {
namespace {

// Tuesday 2027-01-12, 18:00 in Berlin.
constexpr std::int64_t kStoreTuesdayAtSix = 1'799'773'200;

CalendarDay day(const char* date) {
    return parseCalendarDate(date).value();
}

// A weekly season from Tuesdays at 18:00 with three episodes out; an announcement for a day.
const Activation kSchedule{.episodesNow = 3, .releaseWeekday = 2, .releaseMinute = 18 * 60};
// Leaves episodesNow at 0, which is what selects announcement mode in activate.
Activation announcement(const char* date) {
    return {.announcedDay = day(date)};
}

class OngoingStoreTest : public testing::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // A return from the base SetUp does not end this one, so a skip or failure there has to be
        // checked before the database is used.
        if (IsSkipped() || HasFailure())
            return;
        // Advancing by the difference lands the clock exactly on the constant, whatever time it
        // started from.
        m_clock.advance(kStoreTuesdayAtSix - m_clock.nowSeconds());
        m_moderator = storedUser("mira", UserRole::Moderator);
        MediaStore media(database());
        // The catalogue's highest season is 1, so the tests expect the next new season to be
        // number 2.
        m_series = media.create({.type = "ANIME", .originalTitle = "Sousou no Frieren", .seasons = {{1, 28}}});
        m_film = media.create({.type = "MOVIE", .originalTitle = "Inception"});
    }

    // Builds a new store per call. It keeps a reference to m_clock, so it must not outlive the
    // fixture.
    OngoingStore store() { return OngoingStore(database(), m_clock, TimeZone::fallback()); }

    // A user whose library holds the series with `status`; answers the user.
    UserId follower(const std::string& name, const char* status) {
        const auto user = storedUser(name);
        LibraryChange change;
        change.status = status;
        EXPECT_TRUE(LibraryStore(database()).save(user, m_series, change));
        return user;
    }

    std::string statusOf(UserId user) { return LibraryStore(database()).find(user, m_series).value().status; }

    testing::FakeClock m_clock;
    UserId m_moderator;
    TitleId m_series;
    TitleId m_film;
};

TEST_P(OngoingStoreTest, ActivationMovesOnlyTheEntriesThatWaitForTheSeason) {
    struct Row {
        const char* before;
        const char* afterAnnouncement;
        const char* afterSchedule;
    };
    const Row rows[] = {
        {"WAITING_SEASON", "SEASON_ANNOUNCED", "NEW_SEASON_AVAILABLE"},
        {"SEASON_ANNOUNCED", "SEASON_ANNOUNCED", "NEW_SEASON_AVAILABLE"},
        {"WATCHING", "WATCHING", "WATCHING"},
        {"COMPLETED", "COMPLETED", "COMPLETED"},
        {"PLANNED", "PLANNED", "PLANNED"},
    };
    std::map<std::string, UserId> users;
    // The map's size before the insertion numbers the users, f0 to f4, which keeps their names
    // distinct.
    for (const auto& row : rows)
        users[row.before] = follower(std::string("f") + std::to_string(users.size()), row.before);

    const auto announced = store().activate(m_series, announcement("2027-02-02"), m_moderator);
    ASSERT_TRUE(std::holds_alternative<ActivationResult>(announced));
    EXPECT_EQ(std::get<ActivationResult>(announced).seasonNumber, 2);
    // The notification goes to everyone with the title in the library, so all five count, although
    // just the "WAITING_SEASON" entry changes its status here.
    EXPECT_EQ(std::get<ActivationResult>(announced).notifiedUsers, 5);
    for (const auto& row : rows)
        EXPECT_EQ(statusOf(users[row.before]), row.afterAnnouncement) << row.before;

    // The announced season starts: an announcement gives way to the schedule.
    const auto running = store().activate(m_series, kSchedule, m_moderator);
    ASSERT_TRUE(std::holds_alternative<ActivationResult>(running));
    // Replacing the announcement keeps its number: the catalogue still ends at season 1, so the
    // answer is 2 again and not 3.
    EXPECT_EQ(std::get<ActivationResult>(running).seasonNumber, 2);
    for (const auto& row : rows)
        EXPECT_EQ(statusOf(users[row.before]), row.afterSchedule) << row.before;
    EXPECT_EQ(store().find(m_series)->status, kOngoingActive);
}

TEST_P(OngoingStoreTest, RefusesWhatTheRecordDoesNotAllow) {
    // Brings the store's different return types to one form: an optional refusal is passed
    // through, a variant is searched for one, and nullopt means that the call succeeded.
    const auto refusal = [](const auto& outcome) -> std::optional<OngoingRefusal> {
        using Outcome = std::decay_t<decltype(outcome)>;
        if constexpr (std::is_same_v<Outcome, std::optional<OngoingRefusal>>)
            return outcome;
        else if (const auto* refused = std::get_if<OngoingRefusal>(&outcome))
            return *refused;
        return std::nullopt;
    };
    auto ongoing = store();
    EXPECT_EQ(refusal(ongoing.activate(TitleId{999999}, kSchedule, m_moderator)), OngoingRefusal::TitleNotFound);
    EXPECT_EQ(refusal(ongoing.activate(m_film, kSchedule, m_moderator)), OngoingRefusal::NoSeasons);
    // The clock stands at 2027-01-12, so this date is one day in the past.
    EXPECT_EQ(refusal(ongoing.activate(m_series, announcement("2027-01-11"), m_moderator)),
        OngoingRefusal::AnnouncedDateInPast);
    EXPECT_EQ(refusal(ongoing.deactivate(m_series)), OngoingRefusal::NotInOngoingMode);
    // Without a record, addPause answers NotRunning, whereas deactivate answers NotInOngoingMode.
    EXPECT_EQ(refusal(ongoing.addPause(m_series, day("2027-01-19"))), OngoingRefusal::NotRunning);

    ASSERT_EQ(refusal(ongoing.activate(m_series, announcement("2027-02-02"), m_moderator)), std::nullopt);
    // 2027-02-09 is a Tuesday, so the refusal comes from the season being merely announced and not
    // from the weekday.
    EXPECT_EQ(refusal(ongoing.addPause(m_series, day("2027-02-09"))), OngoingRefusal::NotRunning);

    ASSERT_EQ(refusal(ongoing.activate(m_series, kSchedule, m_moderator)), std::nullopt);
    EXPECT_EQ(refusal(ongoing.activate(m_series, kSchedule, m_moderator)), OngoingRefusal::AlreadyActive);
    // 2027-01-20 is a Wednesday while the schedule releases on Tuesdays; the 19th, a Tuesday, is
    // accepted next.
    EXPECT_EQ(refusal(ongoing.addPause(m_series, day("2027-01-20"))), OngoingRefusal::NotAReleaseDay);
    const auto pause = ongoing.addPause(m_series, day("2027-01-19"));
    ASSERT_EQ(refusal(pause), std::nullopt);
    EXPECT_EQ(refusal(ongoing.addPause(m_series, day("2027-01-19"))), OngoingRefusal::PauseTaken);
    EXPECT_EQ(refusal(ongoing.removePause(m_series, OngoingPauseId{999999})), OngoingRefusal::PauseNotFound);
    EXPECT_EQ(refusal(ongoing.removePause(m_series, std::get<OngoingPauseId>(pause))), std::nullopt);
    EXPECT_EQ(refusal(ongoing.deactivate(m_series)), std::nullopt);
    EXPECT_EQ(store().find(m_series)->status, kOngoingInactive);
}

// A TEST_P body needs an instantiation to run; without one, googletest has no parameter to run it
// with.
KAVREL_ON_EVERY_BACKEND(OngoingStoreTest);

} // namespace
} // namespace kavrel::server
