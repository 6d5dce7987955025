/*
 * Exercises the ongoing-release endpoints together with what they change elsewhere: library
 * statuses, notifications and the ongoingInfo of library entries. The service runs on a fake clock
 * set to the exact minute of a weekly release, so episode counts and countdowns have fixed values.
 * SetUp builds three titles with one, three and no seasons, and four followers in different
 * states. Tests activate, pause or end a season as the moderator and then read the effect back as
 * the followers.
 */
#include "server/ongoing/ongoing_routes.h"

#include "server/db/database.h"
#include "server/db/soci.h"
#include "server/http/staff_only.h"
#include "server/media/catalogue_values.h"
#include "server/media/media_store.h"
#include "server/ongoing/ongoing_schedule.h"
#include "server/testing/fake_clock.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

namespace kavrel::server {
namespace {


// Tuesday 2027-01-12, 18:00 in Berlin.
constexpr std::int64_t kTuesdayAtSix = 1'799'773'200;

// Weekday 2 is Tuesday, so the schedule's slot is exactly the moment the clock is set to. The
// three episodes already include that slot, and the next one is due a week later.
constexpr const char* kScheduleBody = R"({"episodesNow": 3, "releaseWeekday": 2, "releaseTime": "18:00"})";

class OngoingRoutesTest : public testing::ServiceTest {
protected:
    // The service takes its time from m_clock, so advancing it in a test moves the release
    // schedule along.
    void configure(ServiceConfig& config) override { config.clock = &m_clock; }

    void SetUp() override {
        ServiceTest::SetUp();
        if (IsSkipped() || HasFailure())
            return;
        // FakeClock is moved by a difference, so subtracting its current time lands on the wanted
        // instant whatever it started at.
        m_clock.advance(kTuesdayAtSix - m_clock.nowSeconds());
        m_moderatorToken = signedInUser("mira@example.com", UserRole::Moderator).accessToken;
        for (const auto* name : {"waits", "announced", "watches", "stranger"})
            m_tokens[name] = signedInUser(std::string(name) + "@example.com").accessToken;
        MediaStore media(service().database());
        // One season in the catalogue makes season 2 the next one. The German translation is the
        // name the notices use, not the original title.
        m_series = media.create({.type = "ANIME", .originalTitle = "Sousou no Frieren",
            .translations = {{"de", "Frieren", std::nullopt}}, .seasons = {{1, 28}}});
        m_other = media.create({.type = "SERIES", .originalTitle = "Dark", .seasons = {{1, 10}, {2, 8}, {3, 8}}});
        // Has no seasons, which makes it the title that cannot enter ongoing mode.
        m_film = media.create({.type = "MOVIE", .originalTitle = "Inception"});
        // Three users follow the same title in different states: two wait for a season in
        // different ways and one is watching. An activation must move the first two and leave the
        // third alone.
        follow("waits", m_series, R"({"status": "WAITING_SEASON"})");
        follow("announced", m_series, R"({"status": "SEASON_ANNOUNCED"})");
        follow("watches", m_series, R"({"status": "WATCHING"})");
        // Puts this user at the last episode of season 1, so every released episode of season 2
        // counts as new.
        follow("watches", m_series, R"({"currentSeason": 1, "currentEpisode": 28})");
        // Follows another title, so any status change or notice that reaches this user is a leak
        // across titles.
        follow("stranger", m_other, R"({"status": "WAITING_SEASON"})");
    }

    // An ASSERT needs a function returning void, and a failure here leaves only this helper, not
    // the test that called it.
    void follow(const char* user, TitleId title, const std::string& body) {
        const auto reply = send("PUT", "/api/v1/library/" + title.text(), body, m_tokens[user]);
        ASSERT_EQ(reply.status, 200) << reply.body;
    }

    std::string path(TitleId title, const std::string& rest = {}) {
        return "/api/v1/admin/ongoing-release/" + title.text() + rest;
    }

    // Returns the whole reply, so that the same helper serves accepted and refused activations.
    testing::HttpReply activate(TitleId title, const std::string& body) {
        return send("POST", path(title, "/activate"), body, m_moderatorToken);
    }

    nlohmann::json record(TitleId title) { return get(path(title), m_moderatorToken).json(); }

    // The user's entry for the title as GET /library answers it.
    nlohmann::json entry(const char* user, TitleId title) {
        for (const auto& entry : get("/api/v1/library", m_tokens[user]).json())
            if (entry["mediaTitle"]["id"] == title.text())
                return entry;
        // ASSERT cannot be used in a function that returns a value, so the failure is recorded and
        // a null JSON returned.
        ADD_FAILURE() << user << " does not follow " << title;
        return {};
    }

    // The messages keep the order of the notification list, newest first.
    std::vector<std::string> notices(const char* user) {
        std::vector<std::string> messages;
        for (const auto& notification : get("/api/v1/notifications", m_tokens[user]).json())
            messages.push_back(notification["message"]);
        return messages;
    }

    testing::FakeClock m_clock;
    std::string m_moderatorToken;
    std::map<std::string, std::string> m_tokens;
    TitleId m_series;
    TitleId m_other;
    TitleId m_film;
};

TEST_P(OngoingRoutesTest, ATitleOutsideOngoingModeAnswersTheNextSeasonNumber) {
    EXPECT_EQ(record(m_series), nlohmann::json::parse(R"({
        "ongoingStatus": "INACTIVE", "ongoingSeasonNumber": null, "naechsteStaffelNummer": 2, "pauses": [],
        "announcedDate": null, "releaseWeekday": null, "releaseTime": null, "episodesAtActivation": null,
        "releasedEpisodes": null, "nextEpisodeAt": null
    })"));
    // The next number follows the last known season: three seasons give 4, and the film without
    // seasons gives 1.
    EXPECT_EQ(record(m_other)["naechsteStaffelNummer"], 4);
    EXPECT_EQ(record(m_film)["naechsteStaffelNummer"], 1);
    EXPECT_EQ(entry("waits", m_series)["ongoingInfo"], nullptr);
    const auto missing = get(path(TitleId{999999}), m_moderatorToken);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.json()["message"], kTextTitleNotFound);
    EXPECT_EQ(get("/api/v1/admin/ongoing-release/abc", m_moderatorToken).status, 404);
}

TEST_P(OngoingRoutesTest, OnlyStaffReachTheEndpointsAndARefusalChangesNothing) {
    // Prepares a running season with a pause, so that the calls below would be valid for a
    // moderator and only the caller's role can be the reason for their refusal.
    ASSERT_EQ(activate(m_other, kScheduleBody).status, 200);
    const auto pause = send("POST", path(m_other, "/pauses"), R"({"pauseDate": "2027-01-19"})", m_moderatorToken);
    ASSERT_EQ(pause.status, 200) << pause.body;
    const auto pauseId = pause.json()["id"].get<std::string>();

    struct Call {
        const char* method;
        std::string path;
        const char* body;
    };
    // One call for each of the five routes. The new pause is on Tuesday 2027-01-26, a free release
    // day, so the date gives no other ground for refusal.
    const Call calls[] = {
        {"GET", path(m_series), ""},
        {"POST", path(m_series, "/activate"), kScheduleBody},
        {"POST", path(m_other, "/deactivate"), ""},
        {"POST", path(m_other, "/pauses"), R"({"pauseDate": "2027-01-26"})"},
        {"DELETE", path(m_other, "/pauses/" + pauseId), ""},
    };
    for (const auto& call : calls) {
        const auto refused = send(call.method, call.path, call.body, m_tokens["waits"]);
        EXPECT_EQ(refused.status, 403) << call.method << " " << call.path;
        EXPECT_EQ(refused.json()["message"], kTextStaffOnly) << call.path;
        // The same call without a token must fail earlier, at the sign-in guard.
        EXPECT_EQ(send(call.method, call.path, call.body).status, 401) << call.path;
    }
    // A status code alone would not show that the store was left alone. The first title must still
    // be inactive, and the second still active with its single pause.
    EXPECT_EQ(record(m_series)["ongoingStatus"], "INACTIVE");
    const auto other = record(m_other);
    EXPECT_EQ(other["ongoingStatus"], "ACTIVE");
    EXPECT_EQ(other["pauses"], nlohmann::json::parse(R"([{"id": ")" + pauseId + R"(", "pauseDate": "2027-01-19"}])"));
}

TEST_P(OngoingRoutesTest, ScheduleActivationMovesWaitingEntriesAndNotifiesEveryFollower) {
    const auto activated = activate(m_series, kScheduleBody);
    ASSERT_EQ(activated.status, 200) << activated.body;
    // The watching follower is counted as well: notices go to followers whatever their status,
    // while the status change applies only to those waiting.
    EXPECT_EQ(activated.json(), nlohmann::json::parse(R"({"seasonNumber": 2, "notifiedUsers": 3})"));

    EXPECT_EQ(entry("waits", m_series)["status"], "NEW_SEASON_AVAILABLE");
    EXPECT_EQ(entry("announced", m_series)["status"], "NEW_SEASON_AVAILABLE");
    EXPECT_EQ(entry("watches", m_series)["status"], "WATCHING");
    EXPECT_EQ(entry("stranger", m_other)["status"], "WAITING_SEASON");
    const std::vector<std::string> notice{"Staffel 2 von „Frieren“ läuft: 3 Folgen verfügbar, jede Woche kommt eine neue."};
    for (const auto* follower : {"waits", "announced", "watches"})
        EXPECT_EQ(notices(follower), notice) << follower;
    EXPECT_TRUE(notices("stranger").empty());

    // With season 2 running the next number is already 3, although the catalogue still ends at
    // season 1. The next episode is Tuesday 2027-01-19 at 18:00 in Berlin, which is 17:00 UTC in
    // winter.
    EXPECT_EQ(record(m_series), nlohmann::json::parse(R"({
        "ongoingStatus": "ACTIVE", "ongoingSeasonNumber": 2, "naechsteStaffelNummer": 3, "pauses": [],
        "announcedDate": null, "releaseWeekday": 2, "releaseTime": "18:00", "episodesAtActivation": 3,
        "releasedEpisodes": 3, "nextEpisodeAt": "2027-01-19T17:00:00Z"
    })"));
    // This user stands at season 1, episode 28, so all three released episodes of season 2 are
    // new.
    EXPECT_EQ(entry("watches", m_series)["ongoingInfo"],
        nlohmann::json::parse(R"({"newEpisodesForUser": 3, "nextEpisodeAt": "2027-01-19T17:00:00Z"})"));

    // A running season is not activated twice.
    const auto again = activate(m_series, R"({"episodesNow": 5, "releaseWeekday": 4, "releaseTime": "20:00"})");
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.json()["message"], kTextOngoingAlreadyActive);
    // The refused call asked for weekday 4. The old weekday and the single notice show that
    // neither the schedule nor the followers were touched.
    EXPECT_EQ(record(m_series)["releaseWeekday"], 2);
    EXPECT_EQ(notices("waits").size(), 1u);
}

TEST_P(OngoingRoutesTest, TheNoticeNamesATitleWithoutGermanTitleByItsFirstTranslation) {
    // Has an original title and an English translation but no German one, so the expected notice
    // tells the fallback apart from the original title.
    const auto title = MediaStore(service().database()).create({.type = "ANIME", .originalTitle = "Shingeki no Kyojin",
        .translations = {{"en", "Attack on Titan", std::nullopt}}, .seasons = {{1, 25}}});
    follow("stranger", title, R"({"status": "WAITING_SEASON"})");
    ASSERT_EQ(activate(title, kScheduleBody).status, 200);
    EXPECT_EQ(notices("stranger"),
        std::vector<std::string>{"Staffel 2 von „Attack on Titan“ läuft: 3 Folgen verfügbar, jede Woche kommt eine neue."});
}

TEST_P(OngoingRoutesTest, AnnouncementRecordsTheDateAndALaterScheduleStartsTheSeason) {
    const auto announced = activate(m_series, R"({"episodesNow": 0, "announcedDate": "2027-02-02"})");
    ASSERT_EQ(announced.status, 200) << announced.body;
    EXPECT_EQ(announced.json(), nlohmann::json::parse(R"({"seasonNumber": 2, "notifiedUsers": 3})"));
    // An announcement moves a waiting entry to SEASON_ANNOUNCED, not yet to NEW_SEASON_AVAILABLE.
    // The watching entry keeps its status, yet its user is still notified.
    EXPECT_EQ(entry("waits", m_series)["status"], "SEASON_ANNOUNCED");
    EXPECT_EQ(entry("watches", m_series)["status"], "WATCHING");
    EXPECT_EQ(notices("watches"), std::vector<std::string>{"Für „Frieren“ wurde Staffel 2 zum 2.2.2027 angekündigt."});
    {
        // Looks at the title's own column, because the announced date must reach the catalogue as
        // well as the ongoing record. The block gives the session back before the next requests.
        auto sql = service().database().session();
        std::optional<std::string> date;
        *sql << "SELECT announced_date FROM media_titles WHERE id = :id", soci::use(m_series), soci::into(date);
        EXPECT_EQ(date, "2027-02-02");
    }
    const auto shown = record(m_series);
    EXPECT_EQ(shown["ongoingStatus"], "ANNOUNCED");
    EXPECT_EQ(shown["announcedDate"], "2027-02-02");
    // While a season is only announced the next number stays 2; it becomes 3 once the season runs.
    EXPECT_EQ(shown["naechsteStaffelNummer"], 2);
    // The countdown runs to the start of the announced day in Berlin.
    EXPECT_EQ(entry("waits", m_series)["ongoingInfo"],
        nlohmann::json::parse(R"({"newEpisodesForUser": 0, "nextEpisodeAt": "2027-02-01T23:00:00Z"})"));

    // An announced title does not count as already active, so a schedule may follow the
    // announcement. It starts the announced season 2 rather than a further one.
    const auto started = activate(m_series, kScheduleBody);
    ASSERT_EQ(started.status, 200) << started.body;
    EXPECT_EQ(started.json()["seasonNumber"], 2);
    EXPECT_EQ(entry("waits", m_series)["status"], "NEW_SEASON_AVAILABLE");
    EXPECT_EQ(record(m_series)["ongoingStatus"], "ACTIVE");
}

TEST_P(OngoingRoutesTest, RefusedActivationsChangeNothing) {
    struct Case {
        const char* body;
        int status;
        std::string message;
    };
    // Each body breaks one rule of the request. 100000000000 does not fit into 32 bits, so it
    // would slip through if the number were narrowed before the range check, and 2027-01-11 is the
    // day before the test's today.
    const Case cases[] = {
        {R"({"episodesNow": 3, "releaseWeekday": 7, "releaseTime": "18:00"})", 400,
            "Feld 'releaseWeekday' muss eine ganze Zahl von 0 bis 6 sein"},
        {R"({"episodesNow": 3, "releaseWeekday": -1, "releaseTime": "18:00"})", 400,
            "Feld 'releaseWeekday' muss eine ganze Zahl von 0 bis 6 sein"},
        {R"({"episodesNow": 3, "releaseWeekday": 2, "releaseTime": "24:00"})", 400, kTextInvalidReleaseTime},
        {R"({"episodesNow": 3, "releaseWeekday": 2, "releaseTime": "6pm"})", 400, kTextInvalidReleaseTime},
        {R"({"episodesNow": 3, "releaseWeekday": 2})", 400, kTextScheduleIncomplete},
        {R"({"episodesNow": 3, "releaseWeekday": 2, "releaseTime": "18:00", "announcedDate": "2027-02-02"})", 400,
            kTextAnnouncementWithEpisodes},
        {R"({"episodesNow": -1, "releaseWeekday": 2, "releaseTime": "18:00"})", 400,
            "Feld 'episodesNow' muss eine ganze Zahl von 0 bis 5000 sein"},
        {R"({"episodesNow": 100000000000, "releaseWeekday": 2, "releaseTime": "18:00"})", 400,
            "Feld 'episodesNow' muss eine ganze Zahl von 0 bis 5000 sein"},
        {R"({"releaseWeekday": 2, "releaseTime": "18:00"})", 400, kTextEpisodesNowMissing},
        {R"({"episodesNow": 0, "announcedDate": "2027-02-30"})", 400, kTextInvalidDate},
        {R"({"episodesNow": 0, "announcedDate": "2.2.2027"})", 400, kTextInvalidDate},
        {R"({"episodesNow": 0, "announcedDate": "2027-01-11"})", 400, kTextAnnouncedDateInPast},
        {R"({"episodesNow": 0})", 400, kTextAnnouncementIncomplete},
        {R"({"episodesNow": 0, "announcedDate": "2027-02-02", "releaseTime": "18:00"})", 400,
            kTextScheduleWithoutEpisodes},
        {R"({"episodesNow": 3, "releaseWeekday": 2, "releaseTime": "18:00", "seasonNumber": 9})", 400,
            "Unbekanntes Feld 'seasonNumber'"},
    };
    for (const auto& testCase : cases) {
        const auto refused = activate(m_series, testCase.body);
        EXPECT_EQ(refused.status, testCase.status) << testCase.body;
        EXPECT_EQ(refused.json()["message"], testCase.message) << testCase.body;
    }
    // The body is valid here, so the refusal comes from the title: one without seasons conflicts,
    // an unknown one is not found.
    const auto film = activate(m_film, kScheduleBody);
    EXPECT_EQ(film.status, 409);
    EXPECT_EQ(film.json()["message"], kTextTitleWithoutSeasons);
    EXPECT_EQ(activate(TitleId{999999}, kScheduleBody).status, 404);

    // All refusals ran against the same titles, so one look at the end covers every case: no
    // status moved and no notice was sent.
    EXPECT_EQ(record(m_series)["ongoingStatus"], "INACTIVE");
    EXPECT_EQ(record(m_film)["ongoingStatus"], "INACTIVE");
    EXPECT_EQ(entry("waits", m_series)["status"], "WAITING_SEASON");
    EXPECT_TRUE(notices("waits").empty());
}

TEST_P(OngoingRoutesTest, PausesMoveTheCountdownAndAreRefusedWhereTheyDoNotBelong) {
    // The date would be a release day under the schedule used below, so only the missing season
    // can be the reason for the refusal.
    const auto notRunning = send("POST", path(m_series, "/pauses"), R"({"pauseDate": "2027-01-19"})", m_moderatorToken);
    EXPECT_EQ(notRunning.status, 409);
    EXPECT_EQ(notRunning.json()["message"], kTextOngoingNotRunning);
    ASSERT_EQ(activate(m_series, kScheduleBody).status, 200);
    ASSERT_EQ(activate(m_other, kScheduleBody).status, 200);
    auto addPause = [&](TitleId title, const std::string& body) {
        return send("POST", path(title, "/pauses"), body, m_moderatorToken);
    };

    const auto added = addPause(m_series, R"({"pauseDate": "2027-01-19"})");
    ASSERT_EQ(added.status, 200) << added.body;
    const auto pauseId = added.json()["id"].get<std::string>();
    // Pausing the 19th skips one slot, so the countdown goes from the 19th to the 26th at the same
    // hour.
    EXPECT_EQ(entry("watches", m_series)["ongoingInfo"]["nextEpisodeAt"], "2027-01-26T17:00:00Z");
    EXPECT_EQ(record(m_series)["pauses"],
        nlohmann::json::parse(R"([{"id": ")" + pauseId + R"(", "pauseDate": "2027-01-19"}])"));

    struct Case {
        const char* body;
        int status;
        std::string message;
    };
    // In order: the day paused above, a Wednesday outside the Tuesday schedule, a date that does
    // not exist, a missing field and a number in place of text.
    const Case refusals[] = {
        {R"({"pauseDate": "2027-01-19"})", 409, kTextPauseTaken},
        {R"({"pauseDate": "2027-01-20"})", 400, kTextNotAReleaseDay},
        {R"({"pauseDate": "2027-02-30"})", 400, kTextInvalidDate},
        {R"({})", 400, kTextPauseDateMissing},
        {R"({"pauseDate": 20270126})", 400, "Feld 'pauseDate' muss ein Text sein"},
    };
    for (const auto& refusal : refusals) {
        const auto refused = addPause(m_series, refusal.body);
        EXPECT_EQ(refused.status, refusal.status) << refusal.body;
        EXPECT_EQ(refused.json()["message"], refusal.message) << refusal.body;
    }
    EXPECT_EQ(record(m_series)["pauses"].size(), 1u);

    // A pause is removed only through its own title.
    const auto otherPause = addPause(m_other, R"({"pauseDate": "2027-01-26"})");
    ASSERT_EQ(otherPause.status, 200);
    const auto otherPauseId = otherPause.json()["id"].get<std::string>();
    // The pause id is real but belongs to the other title, so the answer must be the same as for
    // an unknown pause and the pause must survive.
    const auto foreign = send("DELETE", path(m_series, "/pauses/" + otherPauseId), "", m_moderatorToken);
    EXPECT_EQ(foreign.status, 404);
    EXPECT_EQ(foreign.json()["message"], kTextPauseNotFound);
    EXPECT_EQ(record(m_other)["pauses"].size(), 1u);

    const auto removed = send("DELETE", path(m_series, "/pauses/" + pauseId), "", m_moderatorToken);
    EXPECT_EQ(removed.status, 200) << removed.body;
    // Without the pause the 19th is a release day again. A pause holds no lasting shift, since the
    // countdown falls back as soon as it is gone.
    EXPECT_EQ(entry("watches", m_series)["ongoingInfo"]["nextEpisodeAt"], "2027-01-19T17:00:00Z");
    // Deleting the same pause again answers 404 and not a second success, as does a path id that
    // is no number.
    EXPECT_EQ(send("DELETE", path(m_series, "/pauses/" + pauseId), "", m_moderatorToken).status, 404);
    EXPECT_EQ(send("DELETE", path(m_series, "/pauses/x"), "", m_moderatorToken).status, 404);
}

TEST_P(OngoingRoutesTest, EndingOngoingModeRemovesTheInfoForEveryone) {
    ASSERT_EQ(activate(m_series, kScheduleBody).status, 200);
    // A pause is added first, so that the empty list checked after the end shows that pauses do
    // not outlive ongoing mode.
    ASSERT_EQ(send("POST", path(m_series, "/pauses"), R"({"pauseDate": "2027-01-19"})", m_moderatorToken).status, 200);
    // Makes sure the info was there before, otherwise its absence afterwards would prove nothing.
    for (const auto* follower : {"waits", "announced", "watches"})
        ASSERT_TRUE(entry(follower, m_series)["ongoingInfo"].is_object()) << follower;

    const auto ended = send("POST", path(m_series, "/deactivate"), "", m_moderatorToken);
    ASSERT_EQ(ended.status, 200) << ended.body;
    for (const auto* follower : {"waits", "announced", "watches"})
        EXPECT_EQ(entry(follower, m_series)["ongoingInfo"], nullptr) << follower;
    const auto shown = record(m_series);
    EXPECT_EQ(shown["ongoingStatus"], "INACTIVE");
    EXPECT_EQ(shown["pauses"], nlohmann::json::array());
    // Back from 3 to 2: ending the mode adds no season to the catalogue, which still ends at
    // season 1.
    EXPECT_EQ(shown["naechsteStaffelNummer"], 2);

    const auto again = send("POST", path(m_series, "/deactivate"), "", m_moderatorToken);
    // A second end conflicts with the title's state, while an unknown title is simply not found.
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.json()["message"], kTextOngoingNotActive);
    EXPECT_EQ(send("POST", path(TitleId{999999}, "/deactivate"), "", m_moderatorToken).status, 404);
}

TEST_P(OngoingRoutesTest, LibraryReadsCountNewEpisodesFromEachEntrysProgress) {
    ASSERT_EQ(activate(m_series, kScheduleBody).status, 200);
    // Two weeks on: five episodes of season 2 are out.
    m_clock.advance(14 * 86400 + 60);
    follow("waits", m_series, R"({"currentSeason": 2, "currentEpisode": 3})");
    // Further than the five released episodes, which must give 0 and not a negative count.
    follow("announced", m_series, R"({"currentSeason": 2, "currentEpisode": 6})");
    struct Case {
        const char* user;
        std::int64_t expected;
    };
    // Five are out: at season 2 episode 3 two are new, at episode 6 none, and for the user still
    // in season 1 all five.
    for (const auto& testCase : {Case{"waits", 2}, Case{"announced", 0}, Case{"watches", 5}}) {
        const auto info = entry(testCase.user, m_series)["ongoingInfo"];
        EXPECT_EQ(info["newEpisodesForUser"], testCase.expected) << testCase.user;
        EXPECT_EQ(info["nextEpisodeAt"], "2027-02-02T17:00:00Z") << testCase.user;
    }
    // The answer of a save carries it too.
    const auto saved = send("PUT", "/api/v1/library/" + m_series.text(), R"({"currentSeason": 2, "currentEpisode": 5})",
        m_tokens["watches"]);
    EXPECT_EQ(saved.json()["ongoingInfo"],
        nlohmann::json::parse(R"({"newEpisodesForUser": 0, "nextEpisodeAt": "2027-02-02T17:00:00Z"})"));
    // This user's title was never activated, so progress on another title's season gives no info
    // here.
    EXPECT_EQ(entry("stranger", m_other)["ongoingInfo"], nullptr);

    // Once the catalogue knows the season has five episodes, they are all out and no countdown remains.
    {
        auto sql = service().database().session();
        WriteTransaction transaction(*sql, service().database().backend());
        // updateTitle answers with a value only when it refuses. Season 2 gets exactly the five
        // episodes already out, and the change holds only through the commit below.
        ASSERT_FALSE(updateTitle(*sql, m_series, {.seasons = std::vector<NewSeason>{{1, 28}, {2, 5}}}));
        transaction.commit();
    }
    EXPECT_EQ(entry("watches", m_series)["ongoingInfo"],
        nlohmann::json::parse(R"({"newEpisodesForUser": 0, "nextEpisodeAt": null})"));
    // Season 2 is now both in the catalogue and running, and it must be counted once, giving 3 and
    // not 4.
    EXPECT_EQ(record(m_series)["naechsteStaffelNummer"], 3);
}

// Without this line none of the TEST_P bodies above would run.
KAVREL_ON_EVERY_BACKEND(OngoingRoutesTest);

} // namespace
} // namespace kavrel::server
