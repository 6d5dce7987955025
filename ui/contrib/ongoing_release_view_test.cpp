/*
 * Checks the activation form's rules and the record parsing as plain functions, then drives the
 * mounted page against a recorded transport. A page test sends events to nodes by id, looks at the
 * request that results, answers it by method and path, and reads the rendered texts. Since a
 * request stays open until the test answers it, a test can look at the page between sending and
 * answering, or answer out of order. Changes are followed by a second GET of the record, so a
 * successful action usually needs two answers in turn: the one to the change, then the one to the
 * read.
 */
#include "ui/contrib/ongoing_release_view.h"

#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ui/core/view_harness.h"
#include "ui/kit/html.h"
#include "ui/service/session.h"

namespace kavrel {
namespace {

using nlohmann::json;

// One Piece has a German title, Frieren only an English one, so it is listed by its original title.
const std::string kHits = json{{"items",
    {{{"id", "t1"}, {"type", "ANIME"}, {"originalTitle", "ONE PIECE"},
         {"translations", {{{"language", "en"}, {"title", "One Piece EN"}}, {{"language", "de"}, {"title", "One Piece"}}}}},
        {{"id", "t2"}, {"type", "ANIME"}, {"originalTitle", "Sousou no Frieren"},
            {"translations", {{{"language", "en"}, {"title", "Frieren: Beyond Journey's End"}}}}}}},
    {"total", 2}}.dump();

// Record body for a title that is not in ongoing mode: the running season is null, not 0, and only
// the next season number varies.
std::string inactive(int nextSeason = 4) {
    return json{{"ongoingStatus", "INACTIVE"}, {"ongoingSeasonNumber", nullptr}, {"naechsteStaffelNummer", nextSeason},
        {"pauses", json::array()}}.dump();
}

// Record body for a running season. The next season is derived as season + 1, so active(2) makes
// the status line name season 2 as active and 3 as the next one. Each pause is an id and an ISO
// date, kept in the order given.
std::string active(int season, std::vector<std::pair<std::string, std::string>> pauses = {}) {
    json list = json::array();
    for (const auto& [id, date] : pauses)
        list.push_back({{"id", id}, {"pauseDate", date}});
    return json{{"ongoingStatus", "ACTIVE"}, {"ongoingSeasonNumber", season}, {"naechsteStaffelNummer", season + 1},
        {"pauses", list}}.dump();
}

// Record path of t1, the title openTitle() chooses. The paths for activating, deactivating and
// pauses are built by appending to it, while tests on t2 spell their paths out.
const std::string kRecordPath = "/admin/ongoing-release/t1";

// Shared steps for the page tests. The helpers build on one another: openTitle() runs
// showResults(), which runs open() and search(). The ASSERT macros inside them leave only the
// helper itself, so a test carries on after a failed helper and may report further failures that
// merely follow from the first.
struct OngoingReleaseFixture : ::testing::Test {
    ViewHarness h;

    // Mounts a new page, so a test may call it, or openTitle(), repeatedly to start from empty
    // fields. The harness with its session and request log belongs to the fixture and stays the
    // same.
    void open() { h.mount<OngoingReleaseAdminView>(h.context); }
    // Hands the text over as the submitted form field q, without typing into the input first. The
    // request is left open for the test to answer.
    void search(const std::string& text) {
        kit::Event form;
        form.form = {{"q", text}};
        h.event("ongoing-search-form", "search", form);
    }
    // Leaves the page with both titles of kHits listed and one request sent, when it starts on a
    // fresh fixture.
    void showResults() {
        open();
        search("piece");
        ASSERT_TRUE(h.respond("GET", "/media/search?q=piece", 200, kHits));
    }
    // Only clicks the result. The read of the record is still open afterwards, which lets tests
    // check the page while it waits.
    void select(const std::string& titleId) { h.click("ongoing-results", "selectTitle", titleId); }
    // Finds the titles and opens t1 with `record`.
    void openTitle(const std::string& record) {
        showResults();
        select("t1");
        ASSERT_TRUE(h.respond("GET", kRecordPath, 200, record));
        ASSERT_TRUE(h.has("ongoing-panel"));
    }
    // Sends the input event of one field. `handler` is the name the view registered for that
    // field, which differs from the field names in a submitted form (`episodes` here,
    // `episodesNow` there).
    void enter(const std::string& id, const std::string& handler, const std::string& value) {
        h.input(id, handler, value);
    }
    // Submits without form fields, so the request is built from what enter() put in before, or
    // from the defaults of ActivationInputs.
    void submitActivation() { h.event("ongoing-activate-form", "activate"); }
    // Types the date and submits it. Only the request for the pause goes out here; the read that
    // follows a success starts once the test has answered it.
    void addPause(const std::string& date) {
        enter("ongoing-pause-date", "pauseDate", date);
        h.event("ongoing-pause-form", "addPause");
    }

    // Counts the requests so far, answered or not. Tests mostly compare it with a count taken just
    // before an action, because opening a title has already sent a search and a read.
    std::size_t sent() const { return h.transport.requests().size(); }
    // Needs at least one request sent before; the log must not be empty.
    const HttpRequest& last() const { return h.transport.requests().back(); }
    // For requests with a JSON body only. The parse throws on anything else, which fails the test.
    json lastJson() const { return json::parse(h.lastBody()); }
    std::string value(const std::string& id) const {
        const kit::Node* node = h.find(id);
        const std::string* property = node ? node->property("value") : nullptr;
        return property ? *property : "<none>";
    }
};

// The pure rules of the activation form.

TEST(OngoingReleaseForm, ModeAndBodyFollowTheEpisodeCount) {
    // One filled form with the mode it selects and the request it yields; no request means the
    // form may not be sent.
    struct Case {
        ActivationInputs inputs;
        bool scheduleMode;
        std::optional<ActivationRequest> request;
    };
    // Mode and validity are judged apart: "2.5" is above 0 and so selects schedule mode, yet gives
    // no request because it is not whole. "-1" and "abc" fall to announcement mode and are refused
    // even with a date present. The row with 12 episodes carries a date and the rows with 0 carry
    // a weekday and time, to show that the other mode's fields are dropped.
    const Case cases[] = {
        {{"3", "0", "18:00", ""}, true, ActivationRequest{3, 0, "18:00", std::nullopt}},
        {{"12", "6", "07:45", "2026-01-01"}, true, ActivationRequest{12, 6, "07:45", std::nullopt}},
        {{"0", "3", "18:00", "2026-04-01"}, false, ActivationRequest{0, std::nullopt, std::nullopt, "2026-04-01"}},
        {{"", "3", "18:00", "2026-04-01"}, false, ActivationRequest{0, std::nullopt, std::nullopt, "2026-04-01"}},
        {{"0", "0", "18:00", ""}, false, std::nullopt},  // an announcement needs its date
        {{"-1", "0", "18:00", "2026-04-01"}, false, std::nullopt},
        {{"2.5", "0", "18:00", ""}, true, std::nullopt},  // not a whole number
        {{"abc", "0", "18:00", "2026-04-01"}, false, std::nullopt},
        {{"3", "7", "18:00", ""}, true, std::nullopt},  // no such weekday
        {{"3", "", "18:00", ""}, true, std::nullopt},
        {{"3", "0", "", ""}, true, std::nullopt},  // the time is needed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("episodes '" + c.inputs.episodes + "', weekday '" + c.inputs.weekday + "'");
        EXPECT_EQ(isScheduleMode(c.inputs.episodes), c.scheduleMode);
        EXPECT_EQ(activationRequest(c.inputs), c.request);
    }
}

// A field without a value has to be missing from the body altogether; a null in its place would
// make these comparisons fail.
TEST(OngoingReleaseForm, BodyLeavesOutTheOtherFormsFields) {
    EXPECT_EQ(toJson(ActivationRequest{3, 0, "18:00", std::nullopt}),
        json::parse(R"({"episodesNow":3,"releaseWeekday":0,"releaseTime":"18:00"})"));
    EXPECT_EQ(toJson(ActivationRequest{0, std::nullopt, std::nullopt, "2026-04-01"}),
        json::parse(R"({"episodesNow":0,"announcedDate":"2026-04-01"})"));
}

// One bad field must not cost the whole record. The next season given as the text "4" reads as 0,
// the numeric pause id 7 becomes "7", and the pause without an id and the bare "x" are skipped,
// which leaves one pause of three. A status other than ACTIVE, such as PAUSED, counts as not
// active.
TEST(OngoingReleaseRecords, ParsingIsTolerant) {
    auto record = parseOngoingRelease(json::parse(R"({"ongoingStatus":"ACTIVE","ongoingSeasonNumber":3,
        "naechsteStaffelNummer":"4","pauses":[{"id":7,"pauseDate":"2026-03-07"},{"pauseDate":"2026-03-14"},"x"]})"));
    EXPECT_TRUE(record.isActive());
    EXPECT_EQ(record.ongoingSeasonNumber, 3);
    EXPECT_EQ(record.naechsteStaffelNummer, 0);
    EXPECT_EQ(record.pauses, (std::vector<OngoingPause>{{"7", "2026-03-07"}}));
    EXPECT_FALSE(parseOngoingRelease(json::parse(R"({"ongoingStatus":"PAUSED"})")).isActive());
    EXPECT_EQ(parseActivationResult(json::parse(R"({"seasonNumber":2,"notifiedUsers":17})")), (ActivationResult{2, 17}));
}

// The page.

TEST_F(OngoingReleaseFixture, SearchesTitlesWithoutTokenAndListsThemByGermanOrOriginalName) {
    open();
    EXPECT_EQ(h.text("ongoing-heading"), "Fortlaufende Staffel-Verfügbarkeit");
    EXPECT_EQ(h.text("ongoing-intro"),
        "Für Titel, die aktuell laufen (z. B. One Piece) - die Bibliothek zeigt Nutzern dann automatisch an, wie "
        "viele neue Folgen verfügbar sind, ohne dass jeder manuell den Status ändern muss. Die nächste Staffelnummer "
        "wird automatisch berechnet.");
    EXPECT_EQ(h.attribute("ongoing-search-input", "placeholder"), "Titel suchen...");
    EXPECT_EQ(h.text("ongoing-search-button"), "Suchen");
    EXPECT_EQ(sent(), 0u);

    search(" a ");  // one character once the blanks are gone
    EXPECT_EQ(sent(), 0u);

    // The blanks are ignored only for the length check. The query goes out as typed, so the
    // leading blank arrives as the first "+" in the path.
    search(" One Piece");
    ASSERT_EQ(sent(), 1u);
    EXPECT_EQ(last().method, "GET");
    EXPECT_EQ(h.lastPath(), "/media/search?q=+One+Piece");
    // The search is sent without the token although the session holds one; reading the record of a
    // title does carry it.
    EXPECT_FALSE(headerValue(last().headers, "Authorization"));
    EXPECT_EQ(h.text("ongoing-search-button"), "Sucht...");
    EXPECT_TRUE(h.disabled("ongoing-search-button"));

    h.respond("GET", "/media/search?q=+One+Piece", 200, kHits);
    EXPECT_EQ(h.text("ongoing-search-button"), "Suchen");
    // The text of a row includes its original title in brackets. Frieren is listed by its original
    // title, so that name appears twice.
    EXPECT_EQ(h.texts("ongoing-result"), (std::vector<std::string>{"One Piece (ONE PIECE)",
                                           "Sousou no Frieren (Sousou no Frieren)"}));
    EXPECT_EQ(h.texts("ongoing-result-original"), (std::vector<std::string>{"(ONE PIECE)", "(Sousou no Frieren)"}));
    EXPECT_EQ(h.attribute("ongoing-result-t2", "data-title-id"), "t2");
    EXPECT_EQ(sent(), 1u);  // listing loads nothing else
}

// Covers both kinds of failure answer: a message from the service is shown as it is, an empty one
// is replaced by the page's own text. Starting the next search removes the old error before its
// answer is there.
TEST_F(OngoingReleaseFixture, SearchFailuresAndEmptyResults) {
    open();
    search("xy");
    h.respond("GET", "/media/search?q=xy", 500, R"({"message":"Suchdienst weg"})");
    EXPECT_EQ(h.text("ongoing-error"), "Suchdienst weg");
    EXPECT_EQ(h.text("ongoing-search-button"), "Suchen");
    search("xy");
    EXPECT_FALSE(h.has("ongoing-error"));
    h.respond("GET", "/media/search?q=xy", 500, R"({"message":""})");
    EXPECT_EQ(h.text("ongoing-error"), "Suche fehlgeschlagen");
    search("zz");
    h.respond("GET", "/media/search?q=zz", 200, R"({"items":[],"total":0})");
    // The line for no results takes the place of the list, so the list node must be gone too.
    EXPECT_EQ(h.text("ongoing-no-results"), "Keine Treffer.");
    EXPECT_FALSE(h.has("ongoing-results"));
}

// Uses markup as a title and angle brackets in the id. The title must come out as the same
// characters in the node's text and without an img tag in the generated HTML, and the id must be
// percent-encoded in the path: "t<1>" becomes "t%3C1%3E".
TEST_F(OngoingReleaseFixture, HostileTitlesAreShownAsText) {
    open();
    search("xy");
    const std::string hostile = R"x(<img src=x onerror="alert(1)">)x";
    h.respond("GET", "/media/search?q=xy", 200,
        json{{"items", {{{"id", "t<1>"}, {"originalTitle", hostile}}}}}.dump());
    EXPECT_EQ(h.texts("ongoing-result-name"), std::vector<std::string>{hostile});
    EXPECT_EQ(kit::toHtml(*h.find("ongoing-results")).find("<img"), std::string::npos);
    select("t<1>");
    EXPECT_EQ(h.lastPath(), "/admin/ongoing-release/t%3C1%3E");
}

// The panel replaces the list only when the record has arrived. With 0 episodes preset, the form
// starts in announcement mode: it asks for a date, shows no weekday, and its button reads
// "Ankündigen".
TEST_F(OngoingReleaseFixture, SelectingReadsTheRecordAndShowsTheAnnouncementForm) {
    showResults();
    select("t1");
    EXPECT_EQ(h.lastPath(), kRecordPath);
    EXPECT_EQ(last().method, "GET");
    EXPECT_EQ(headerValue(last().headers, "Authorization"), "Bearer A1");
    EXPECT_TRUE(h.has("ongoing-results"));  // until the record is there
    h.respond("GET", kRecordPath, 200, inactive(4));

    EXPECT_FALSE(h.has("ongoing-results"));
    EXPECT_EQ(h.text("ongoing-title-name"), "One Piece");
    EXPECT_EQ(h.text("ongoing-change-title"), "✕ Anderen Titel wählen");
    EXPECT_EQ(h.text("ongoing-status"), "Status: Nicht aktiv · Nächste neue Staffel wäre: 4");
    EXPECT_EQ(h.text("ongoing-episodes-label"), "Wie viele Folgen der Staffel 4 gibt es HEUTE bereits?");
    EXPECT_EQ(value("ongoing-episodes"), "0");
    EXPECT_EQ(h.attribute("ongoing-episodes", "min"), "0");
    EXPECT_EQ(h.text("ongoing-episodes-hint"), "0 = nur Ankündigung, noch keine Folge erschienen");
    EXPECT_EQ(h.text("ongoing-announcement"), "Ankündigungsdatum");
    EXPECT_EQ(h.attribute("ongoing-announced-date", "required"), "");
    EXPECT_FALSE(h.has("ongoing-weekday"));
    EXPECT_EQ(h.text("ongoing-activate-button"), "Ankündigen");
    EXPECT_FALSE(h.has("ongoing-deactivate"));
}

// Follows one activation through its stages: the form switches mode as the count rises above 0,
// the POST locks the button, its answer sets the success line and starts the read, and the record
// read back swaps the form for the active controls.
TEST_F(OngoingReleaseFixture, ScheduleActivationSendsWeekdayAndTimeAndShowsTheRecordReadBack) {
    openTitle(inactive(2));
    enter("ongoing-episodes", "episodes", "3");
    EXPECT_FALSE(h.has("ongoing-announced-date"));
    EXPECT_EQ(value("ongoing-weekday"), "0");
    EXPECT_EQ(h.texts("ongoing-weekday-option"),
        (std::vector<std::string>{"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"}));
    EXPECT_EQ(value("ongoing-time"), "18:00");
    EXPECT_EQ(h.text("ongoing-activate-button"), "Staffel aktivieren");

    submitActivation();
    EXPECT_EQ(last().method, "POST");
    EXPECT_EQ(h.lastPath(), kRecordPath + "/activate");
    EXPECT_EQ(headerValue(last().headers, "Authorization"), "Bearer A1");
    EXPECT_EQ(lastJson(), json::parse(R"({"episodesNow":3,"releaseWeekday":0,"releaseTime":"18:00"})"));
    EXPECT_EQ(h.text("ongoing-activate-button"), "Speichert...");
    EXPECT_TRUE(h.disabled("ongoing-activate-button"));
    // The request is still open here, so a second submit must leave the count as it is.
    const auto before = sent();
    submitActivation();  // one activation at a time
    EXPECT_EQ(sent(), before);

    h.respond("POST", kRecordPath + "/activate", 200, R"({"seasonNumber":2,"notifiedUsers":5})");
    EXPECT_EQ(h.text("ongoing-success"), "Staffel 2 aktiviert - 5 Nutzer benachrichtigt.");
    EXPECT_EQ(h.lastPath(), kRecordPath);  // the refresh
    // The count is reset by the answer to the POST, ahead of the record. Until that record arrives
    // the title still counts as inactive, so the form is visible and, back at 0 episodes, reads
    // "Ankündigen" again.
    EXPECT_EQ(value("ongoing-episodes"), "0");
    EXPECT_EQ(h.text("ongoing-activate-button"), "Ankündigen");

    h.respond("GET", kRecordPath, 200, active(2));
    EXPECT_EQ(h.text("ongoing-status"), "Status: Aktiv (Staffel 2) · Nächste neue Staffel wäre: 3");
    EXPECT_EQ(h.attribute("ongoing-state", "class"), "success");
    EXPECT_FALSE(h.has("ongoing-activate-form"));
    EXPECT_EQ(h.text("ongoing-deactivate"), "Fortlaufenden Modus beenden");
    EXPECT_EQ(h.text("ongoing-success"), "Staffel 2 aktiviert - 5 Nutzer benachrichtigt.");
}

// Switches to schedule mode and back, so that a chosen weekday is held in the form while it
// announces. The body must contain neither that weekday nor the preset time.
TEST_F(OngoingReleaseFixture, AnnouncementNeedsItsDateAndSendsNoSchedule) {
    openTitle(inactive(4));
    enter("ongoing-episodes", "episodes", "2");
    enter("ongoing-weekday", "weekday", "5");  // chosen, then the form goes back to announcing
    enter("ongoing-episodes", "episodes", "0");
    const auto before = sent();
    submitActivation();
    EXPECT_EQ(sent(), before);

    enter("ongoing-announced-date", "announcedDate", "2026-04-01");
    submitActivation();
    EXPECT_EQ(h.lastPath(), kRecordPath + "/activate");
    EXPECT_EQ(lastJson(), json::parse(R"({"episodesNow":0,"announcedDate":"2026-04-01"})"));
    h.respond("POST", kRecordPath + "/activate", 200, R"({"seasonNumber":4,"notifiedUsers":7})");
    EXPECT_EQ(h.text("ongoing-success"), "Ankündigung erstellt - 7 Nutzer benachrichtigt.");
    h.respond("GET", kRecordPath, 200, inactive(4));
    // A successful activation clears the date. The record still says inactive, so the form stays
    // and its empty field can be read.
    EXPECT_EQ(value("ongoing-announced-date"), "");
    EXPECT_EQ(h.text("ongoing-status"), "Status: Nicht aktiv · Nächste neue Staffel wäre: 4");
}

// The other fields are valid in each round, which leaves the count as the reason for refusing:
// "-1" and "x" are announcements with a date, and "1.5" is a schedule with the preset weekday 0
// and time 18:00.
TEST_F(OngoingReleaseFixture, InvalidEpisodeCountSendsNothing) {
    openTitle(inactive());
    for (const std::string episodes : {"-1", "1.5", "x"}) {
        SCOPED_TRACE(episodes);
        enter("ongoing-episodes", "episodes", episodes);
        enter("ongoing-announced-date", "announcedDate", "2026-04-01");
        const auto before = sent();
        submitActivation();
        EXPECT_EQ(sent(), before);
    }
}

// No input events come first, so the page still holds its presets of 0 episodes, weekday 0 and
// 18:00. The body 4, 2 and 21:15 can only come from the submitted fields, which win over what the
// page held.
TEST_F(OngoingReleaseFixture, SubmittedFieldsAreWhatTheFormHeld) {
    openTitle(inactive());
    kit::Event submitted;
    submitted.form = {{"episodesNow", "4"}, {"releaseWeekday", "2"}, {"releaseTime", "21:15"}};
    h.event("ongoing-activate-form", "activate", submitted);
    EXPECT_EQ(lastJson(), json::parse(R"({"episodesNow":4,"releaseWeekday":2,"releaseTime":"21:15"})"));
}

// An activation resets the count but keeps weekday and time, and choosing another title keeps them
// as well. They are out of sight until the count for the next title goes above 0, hence the "1"
// entered before they are read.
TEST_F(OngoingReleaseFixture, WeekdayAndTimeStayPresetForTheNextTitle) {
    openTitle(inactive());
    enter("ongoing-episodes", "episodes", "3");
    enter("ongoing-weekday", "weekday", "5");
    enter("ongoing-time", "time", "20:30");
    submitActivation();
    EXPECT_EQ(lastJson(), json::parse(R"({"episodesNow":3,"releaseWeekday":5,"releaseTime":"20:30"})"));
    h.respond("POST", kRecordPath + "/activate", 200, R"({"seasonNumber":1,"notifiedUsers":0})");
    h.respond("GET", kRecordPath, 200, active(1));

    h.click("ongoing-change-title", "chooseOtherTitle");
    EXPECT_FALSE(h.has("ongoing-panel"));
    EXPECT_FALSE(h.has("ongoing-results"));
    // Leaving the title drops the results but keeps the query, so the same search can be sent
    // again.
    EXPECT_EQ(value("ongoing-search-input"), "piece");
    search("piece");
    h.respond("GET", "/media/search?q=piece", 200, kHits);
    select("t2");
    EXPECT_FALSE(h.has("ongoing-success"));  // another selection clears it
    h.respond("GET", "/admin/ongoing-release/t2", 200, inactive(1));
    EXPECT_EQ(h.text("ongoing-title-name"), "Sousou no Frieren");
    EXPECT_EQ(value("ongoing-episodes"), "0");
    enter("ongoing-episodes", "episodes", "1");
    EXPECT_EQ(value("ongoing-weekday"), "5");
    EXPECT_EQ(value("ongoing-time"), "20:30");
}

TEST_F(OngoingReleaseFixture, EndingOngoingModeAsksFirst) {
    openTitle(active(3));
    // Queues a single "no". It is used up by the first click, which must send nothing.
    h.page.confirmAnswers = {false};
    const auto before = sent();
    h.click("ongoing-deactivate", "deactivate");
    EXPECT_EQ(h.page.confirmTexts, std::vector<std::string>{
        "Fortlaufenden Modus wirklich beenden? Alle Anzeigen bei Nutzern verschwinden sofort."});
    EXPECT_EQ(sent(), before);

    h.click("ongoing-deactivate", "deactivate");  // the recording page says yes
    ASSERT_EQ(sent(), before + 1);
    EXPECT_EQ(last().method, "POST");
    EXPECT_EQ(h.lastPath(), kRecordPath + "/deactivate");
    // The request has no body at all, not an empty JSON object.
    EXPECT_FALSE(last().body);
    EXPECT_TRUE(h.disabled("ongoing-deactivate"));
    h.respond("POST", kRecordPath + "/deactivate", 200, "{}");
    EXPECT_EQ(h.lastPath(), kRecordPath);
    h.respond("GET", kRecordPath, 200, inactive(4));
    EXPECT_EQ(h.text("ongoing-status"), "Status: Nicht aktiv · Nächste neue Staffel wäre: 4");
    EXPECT_TRUE(h.has("ongoing-activate-form"));
}

// Days are shown without leading zeros, so 2026-03-07 reads 7.3.2026. After an addition the new
// day appears only with the record read back, while the input is already cleared by the answer to
// the POST.
TEST_F(OngoingReleaseFixture, PausesAreAddedAndRemovedWithoutAsking) {
    openTitle(active(3, {{"p1", "2026-03-07"}, {"p2", "2026-12-25"}}));
    EXPECT_EQ(h.text("ongoing-pauses-title"), "Sendepausen (für den Countdown)");
    EXPECT_EQ(h.texts("ongoing-pause-day"), (std::vector<std::string>{"7.3.2026", "25.12.2026"}));
    EXPECT_EQ(h.attribute("ongoing-pause-date", "required"), "");
    const auto before = sent();
    h.event("ongoing-pause-form", "addPause");  // no date yet
    EXPECT_EQ(sent(), before);

    addPause("2026-03-14");
    EXPECT_EQ(last().method, "POST");
    EXPECT_EQ(h.lastPath(), kRecordPath + "/pauses");
    EXPECT_EQ(lastJson(), json::parse(R"({"pauseDate":"2026-03-14"})"));
    h.respond("POST", kRecordPath + "/pauses", 201, "{}");
    EXPECT_EQ(value("ongoing-pause-date"), "");
    EXPECT_EQ(h.lastPath(), kRecordPath);
    h.respond("GET", kRecordPath, 200, active(3, {{"p1", "2026-03-07"}, {"p3", "2026-03-14"}, {"p2", "2026-12-25"}}));
    EXPECT_EQ(h.texts("ongoing-pause-day"), (std::vector<std::string>{"7.3.2026", "14.3.2026", "25.12.2026"}));

    h.click("ongoing-pause-list", "removePause", "p1");
    // No question was put to the user: removing a pause sends its DELETE straight away, unlike
    // ending ongoing mode.
    EXPECT_TRUE(h.page.confirmTexts.empty());
    EXPECT_EQ(last().method, "DELETE");
    EXPECT_EQ(h.lastPath(), kRecordPath + "/pauses/p1");
    h.respond("DELETE", kRecordPath + "/pauses/p1", 200, "{}");
    h.respond("GET", kRecordPath, 200, active(3));
    EXPECT_EQ(h.text("ongoing-no-pauses"), "Keine Pausen eingetragen.");
    EXPECT_FALSE(h.has("ongoing-error"));
}

// Separates two failures. A failed change shows its message and keeps the typed date; a failed
// read after a successful change shows nothing and keeps the old record. That is why the list
// still has only 7.3.2026 at the end, although the second attempt at 14 March was accepted. The
// success line of the activation survives both.
TEST_F(OngoingReleaseFixture, PauseActionsKeepTheSuccessLineAndAFailedRefreshIsSilent) {
    openTitle(inactive(2));
    enter("ongoing-episodes", "episodes", "1");
    submitActivation();
    h.respond("POST", kRecordPath + "/activate", 200, R"({"seasonNumber":2,"notifiedUsers":1})");
    h.respond("GET", kRecordPath, 200, active(2, {{"p1", "2026-03-07"}}));

    addPause("2026-03-14");
    h.respond("POST", kRecordPath + "/pauses", 500, R"({"message":"Datum liegt in der Vergangenheit"})");
    EXPECT_EQ(h.text("ongoing-error"), "Datum liegt in der Vergangenheit");
    EXPECT_EQ(value("ongoing-pause-date"), "2026-03-14");  // kept for another try
    EXPECT_EQ(h.text("ongoing-success"), "Staffel 2 aktiviert - 1 Nutzer benachrichtigt.");

    // Submits without typing again, which works only because the failed attempt left the date in
    // the field.
    h.event("ongoing-pause-form", "addPause");
    EXPECT_FALSE(h.has("ongoing-error"));
    h.respond("POST", kRecordPath + "/pauses", 201, "{}");
    h.respond("GET", kRecordPath, 500, R"({"message":"Lesefehler"})");
    EXPECT_FALSE(h.has("ongoing-error"));
    EXPECT_EQ(h.texts("ongoing-pause-day"), std::vector<std::string>{"7.3.2026"});
    EXPECT_EQ(h.text("ongoing-status"), "Status: Aktiv (Staffel 2) · Nächste neue Staffel wäre: 3");
    EXPECT_EQ(h.text("ongoing-success"), "Staffel 2 aktiviert - 1 Nutzer benachrichtigt.");
}

TEST_F(OngoingReleaseFixture, FailuresShowTheServiceMessageElseTheFallback) {
    // One action with the record it needs, the request it sends and the text shown when the
    // service gives no message. `act` is a function because it can run only after the title has
    // been opened.
    struct Case {
        std::string name;
        std::string record;
        std::function<void()> act;
        std::string method;
        std::string path;
        std::string fallback;
    };
    const Case cases[] = {
        {"activate", inactive(),
            [this] {
                enter("ongoing-announced-date", "announcedDate", "2026-04-01");
                submitActivation();
            },
            "POST", kRecordPath + "/activate", "Aktivieren fehlgeschlagen"},
        {"deactivate", active(3), [this] { h.click("ongoing-deactivate", "deactivate"); }, "POST",
            kRecordPath + "/deactivate", "Beenden fehlgeschlagen"},
        {"add pause", active(3), [this] { addPause("2026-03-14"); }, "POST", kRecordPath + "/pauses",
            "Pause konnte nicht hinzugefügt werden"},
        {"remove pause", active(3, {{"p1", "2026-03-07"}}),
            [this] { h.click("ongoing-pause-list", "removePause", "p1"); }, "DELETE", kRecordPath + "/pauses/p1",
            "Pause konnte nicht entfernt werden"},
    };
    for (const auto& c : cases) {
        // Each action runs twice, once with a message and once with an empty one, which makes
        // eight rounds on the same harness. openTitle() mounts a new page per round, so an error
        // from the round before cannot satisfy the check.
        for (const auto& [body, shown] : {std::pair<std::string, std::string>{R"({"message":"Verboten"})", "Verboten"},
                 std::pair<std::string, std::string>{R"({"message":""})", c.fallback}}) {
            SCOPED_TRACE(c.name + " / " + shown);
            openTitle(c.record);
            c.act();
            // Taken after the action, so its own request is already counted and any further one
            // would be a refresh.
            const auto before = sent();
            ASSERT_TRUE(h.respond(c.method, c.path, 403, body));
            EXPECT_EQ(h.text("ongoing-error"), shown);
            EXPECT_EQ(sent(), before);  // no refresh after a failure
            EXPECT_FALSE(h.has("ongoing-success"));
            EXPECT_TRUE(h.has("ongoing-panel"));
            // Which button exists depends on the record: inactive titles have the form, active
            // ones the control that ends the mode. The one present must be usable again, or the
            // user could not retry.
            if (h.has("ongoing-activate-button")) {
                EXPECT_FALSE(h.disabled("ongoing-activate-button"));
            }
            if (h.has("ongoing-deactivate")) {
                EXPECT_FALSE(h.disabled("ongoing-deactivate"));
            }
        }
    }
}

// The title becomes the chosen one only when its record arrives, so after a failed read the list
// is still there and another result, or the same one, can be clicked.
TEST_F(OngoingReleaseFixture, AFailedStatusLoadLeavesTheListForAnotherChoice) {
    showResults();
    select("t1");
    h.respond("GET", kRecordPath, 500, R"({"message":""})");
    EXPECT_EQ(h.text("ongoing-error"), "Status konnte nicht geladen werden");
    EXPECT_FALSE(h.has("ongoing-panel"));
    EXPECT_EQ(h.tests("ongoing-result").size(), 2u);

    select("t2");
    EXPECT_FALSE(h.has("ongoing-error"));
    h.respond("GET", "/admin/ongoing-release/t2", 404, R"({"message":"Titel nicht gefunden"})");
    EXPECT_EQ(h.text("ongoing-error"), "Titel nicht gefunden");

    select("t1");
    h.respond("GET", kRecordPath, 200, inactive());
    EXPECT_EQ(h.text("ongoing-title-name"), "One Piece");
    EXPECT_FALSE(h.has("ongoing-error"));
}

// Goes through the actions for a chosen title with the token gone. The token is put back before
// each openTitle(), because reading the record needs it, and cleared again once the panel is up.
TEST_F(OngoingReleaseFixture, WithoutAccessTokenNothingIsSent) {
    showResults();
    h.session.clear();
    select("t1");
    // The one request is the search from showResults(), which needs no token.
    EXPECT_EQ(sent(), 1u);

    h.session.setAccessToken("A1");
    openTitle(inactive());
    h.session.clear();
    auto before = sent();
    enter("ongoing-announced-date", "announcedDate", "2026-04-01");
    submitActivation();
    EXPECT_EQ(sent(), before);
    EXPECT_EQ(h.text("ongoing-activate-button"), "Ankündigen");

    h.session.setAccessToken("A1");
    openTitle(active(3, {{"p1", "2026-03-07"}}));
    h.session.clear();
    before = sent();
    h.click("ongoing-deactivate", "deactivate");
    addPause("2026-03-14");
    h.click("ongoing-pause-list", "removePause", "p1");
    EXPECT_EQ(sent(), before);
    // The missing token stops the action before the question is asked, so nobody confirms
    // something that is then not sent.
    EXPECT_TRUE(h.page.confirmTexts.empty());
    EXPECT_FALSE(h.has("ongoing-error"));
}

// Answers the two reads in reverse order. The late record of t1 has another status and season than
// that of t2, so it would show in the status line if it were taken.
TEST_F(OngoingReleaseFixture, OnlyTheLatestSelectionLands) {
    showResults();
    select("t1");
    select("t2");
    h.respond("GET", "/admin/ongoing-release/t2", 200, inactive(7));
    h.respond("GET", kRecordPath, 200, active(3));
    EXPECT_EQ(h.text("ongoing-title-name"), "Sousou no Frieren");
    EXPECT_EQ(h.text("ongoing-status"), "Status: Nicht aktiv · Nächste neue Staffel wäre: 7");
}

// A page unrelated to the one under test, mounted in its place; its id shows that it is still
// displayed after the late answer.
struct StandIn final : kit::View {
    kit::Node render() override { return kit::div().id("elsewhere"); }
};

// Leaves t1 with three requests open: the read after the removed pause, the end of ongoing mode
// and the new pause. Each is answered only once t2 is shown, and each would leave a trace if it
// landed: season 9 in the status, another read, or the message "Falscher Titel".
TEST_F(OngoingReleaseFixture, AnswersForATitleLeftMeanwhileAreDropped) {
    openTitle(active(3, {{"p1", "2026-03-07"}}));
    h.click("ongoing-pause-list", "removePause", "p1");
    h.respond("DELETE", kRecordPath + "/pauses/p1", 200, "{}");  // its refresh stays open
    h.click("ongoing-deactivate", "deactivate");
    addPause("2026-03-14");

    h.click("ongoing-change-title", "chooseOtherTitle");
    search("piece");
    h.respond("GET", "/media/search?q=piece", 200, kHits);
    select("t2");
    h.respond("GET", "/admin/ongoing-release/t2", 200, inactive(5));
    const auto before = sent();

    h.respond("GET", kRecordPath, 200, active(9));
    h.respond("POST", kRecordPath + "/deactivate", 200, "{}");
    h.respond("POST", kRecordPath + "/pauses", 500, R"({"message":"Falscher Titel"})");
    EXPECT_EQ(sent(), before);  // nothing refreshed for the title left
    EXPECT_EQ(h.text("ongoing-title-name"), "Sousou no Frieren");
    EXPECT_EQ(h.text("ongoing-status"), "Status: Nicht aktiv · Nächste neue Staffel wäre: 5");
    EXPECT_FALSE(h.has("ongoing-error"));
    EXPECT_FALSE(h.has("ongoing-success"));
    // The deactivation sent for t1 must not keep t2's button locked, since either action in
    // progress makes the page busy.
    EXPECT_FALSE(h.disabled("ongoing-activate-button"));

    // An answer after the page itself is gone touches nothing.
    enter("ongoing-announced-date", "announcedDate", "2026-04-01");
    submitActivation();
    h.runtime.mount<StandIn>();
    h.settle();
    EXPECT_TRUE(h.respond("POST", "/admin/ongoing-release/t2/activate", 200, R"({"seasonNumber":5,"notifiedUsers":1})"));
    EXPECT_TRUE(h.has("elsewhere"));
    // The one extra request is the activation itself. Its success would normally start a read of
    // the record, which must not happen once the page has been replaced.
    EXPECT_EQ(sent(), before + 1);
}

}
}
