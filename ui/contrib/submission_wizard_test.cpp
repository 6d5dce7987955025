/*
 * Checks the wizard on two levels: the free rule functions get hand-built drafts, and the mounted
 * view is driven by clicks and typed values while its requests are recorded. The mounted tests
 * share WizardFixture, whose helpers work on rendered nodes, so openNew or openWith has to run
 * first. A request stays unanswered until the test answers it, which lets the tests look at the
 * state between sending and answer. The first successful save creates the submission "s1" and
 * later ones patch it, so the order of answers decides which step shows.
 */
#include "ui/contrib/submission_wizard.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ui/catalog/media_records.h"
#include "ui/core/view_harness.h"

namespace kavrel {
namespace {

using nlohmann::json;
using Steps = std::vector<std::string>;

// Gives the steps as identifiers, so that they compare with the same literals as the data-step
// values that shownSteps reads from the page.
Steps stepIds(const SubmissionData& draft) {
    Steps ids;
    for (WizardStep step : wizardSteps(draft))
        ids.emplace_back(wizardStepInfo(step).id);
    return ids;
}

// Only the arguments given end up in the draft, next to the language. draftOf({}) therefore equals
// the draft of a wizard opened without data, and any target turns the draft into a change
// suggestion.
SubmissionData draftOf(std::optional<std::string> type, std::optional<std::string> format = {},
    std::optional<std::string> target = {}) {
    SubmissionData draft;
    draft.language = "de";
    draft.type = std::move(type);
    draft.animeFormat = std::move(format);
    draft.targetMediaTitleId = std::move(target);
    return draft;
}

TEST(WizardRules, StepListFollowsTypeFormatAndChangeMode) {
    const Steps withoutSeasons = {"Typ", "Titel", "Details", "Genres", "Cover", "Absenden"};
    const Steps withSeasons = {"Typ", "Titel", "Details", "Genres", "Staffeln", "Cover", "Absenden"};
    // The step list and hasSeasons are expected separately because they can disagree: a standalone
    // anime shows "Staffeln" for its format but has no seasons.
    struct Case {
        std::string name;
        SubmissionData draft;
        Steps steps;
        bool hasSeasons;
    };
    const std::vector<Case> cases = {
        {"no type yet", draftOf({}), withoutSeasons, false},
        {"movie", draftOf("MOVIE"), withoutSeasons, false},
        {"movie with a leftover format", draftOf("MOVIE", "SPECIAL"), withoutSeasons, false},
        {"series", draftOf("SERIES"), withSeasons, true},
        {"series ignores the anime format", draftOf("SERIES", "AMV"), withSeasons, true},
        {"anime without format", draftOf("ANIME"), withSeasons, true},
        {"anime series", draftOf("ANIME", "SERIES"), withSeasons, true},
        // a standalone anime keeps the step for its format choice
        {"anime special", draftOf("ANIME", "SPECIAL"), withSeasons, false},
        {"anime movie", draftOf("ANIME", "MOVIE"), withSeasons, false},
        {"change of a series", draftOf("SERIES", {}, "t1"),
            {"Titel", "Details", "Genres", "Staffeln", "Cover", "Absenden"}, true},
        {"change of a movie", draftOf("MOVIE", {}, "t1"), {"Titel", "Details", "Genres", "Cover", "Absenden"}, false},
    };
    for (const auto& c : cases) {
        // All rows share the same two checks, so the name in the trace is what tells which row
        // failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(stepIds(c.draft), c.steps);
        EXPECT_EQ(hasSeasons(c.draft), c.hasSeasons);
    }
}

TEST(WizardRules, NextSeasonFieldNumbersAndSeasonSummary) {
    EXPECT_EQ(nextSeason({}), (SeasonDraft{1, 12}));
    // Gaps are not filled: with 1 and 5 present the next number is 6, not 2.
    EXPECT_EQ(nextSeason({{1, 10}, {5, 3}}), (SeasonDraft{6, 12}));
    EXPECT_EQ(nextSeason({{7, 1}, {2, 2}}), (SeasonDraft{8, 12}));  // the largest, not the last
    // A season numbered 0 still counts as the largest, and 0 + 1 gives the same 1 as an empty
    // list.
    EXPECT_EQ(nextSeason({{0, 0}}), (SeasonDraft{1, 12}));

    EXPECT_EQ(numberFromField("2023"), 2023);
    // Zero and negative numbers are values of their own, distinct from the none of an empty field.
    EXPECT_EQ(numberFromField("0"), 0);
    EXPECT_EQ(numberFromField("-4"), -4);
    EXPECT_EQ(numberFromField(""), std::nullopt);
    EXPECT_EQ(numberFromField("abc"), std::nullopt);
    // An ideographic space in front and a no-break space behind are skipped too, and a plus sign
    // is accepted.
    EXPECT_EQ(numberFromField(" \u3000+12\u00a0"), 12);
    // Twenty digits exceed the 64-bit maximum of 9223372036854775807; the result is none, not a
    // clamped number.
    EXPECT_EQ(numberFromField("99999999999999999999"), std::nullopt);

    SubmissionData series = draftOf("SERIES");
    series.seasons = std::vector<SeasonDraft>{{1, 12}, {2, 24}};
    EXPECT_EQ(seasonSummary(series), "S1: 12, S2: 24");
    // Copied while the seasons are filled, so that only the type differs and the dash can't come
    // from an empty list.
    SubmissionData movie = series;
    movie.type = "MOVIE";  // seasons kept from an earlier choice are not summarised
    EXPECT_EQ(seasonSummary(movie), "—");
    SubmissionData special = series;
    special.type = "ANIME";
    special.animeFormat = "SPECIAL";
    EXPECT_EQ(seasonSummary(special), "—");
    // The list is still present but empty, which reads the same as having no seasons.
    series.seasons->clear();
    EXPECT_EQ(seasonSummary(series), "—");
}

// GoogleTest builds a new fixture for each test, so the recorded requests and doneCalls start from
// nothing. The wizard pointer does not own the view and is null until one of the open methods has
// run.
struct WizardFixture : ::testing::Test {
    ViewHarness h;
    SubmissionWizard* wizard = nullptr;
    int doneCalls = 0;

    // The empty function stands for no onDone, so the thank-you button starts another title
    // instead of leaving.
    void openNew() { wizard = &h.mount<SubmissionWizard>(h.context, std::nullopt, std::function<void()>{}); }
    // Always passes an onDone, even for a draft without a target; doneCalls shows how often it
    // ran.
    void openWith(SubmissionData data) {
        wizard = &h.mount<SubmissionWizard>(h.context, std::move(data), [this] { ++doneCalls; });
    }

    // Reads the step from the rendered card, not from the wizard's state, so it works only while
    // the card is shown and not on the thanks page.
    std::string currentStep() const { return h.attribute("wizard-card", "data-step"); }
    Steps shownSteps() const {
        Steps ids;
        for (const kit::Node* entry : h.tests("wizard-step"))
            ids.push_back(*entry->attribute("data-step"));
        return ids;
    }
    // The index counts requests of all kinds from 0, uploads and hand-ins included. The request
    // must carry a JSON body, since the optional is dereferenced unchecked.
    json body(std::size_t index) const { return json::parse(*h.transport.request(index).body); }
    json lastJson() const { return json::parse(h.lastBody()); }
    std::string lastMethod() const { return h.transport.requests().back().method; }

    void next() { h.click("wizard-next", "next"); }
    // Next, with the save answered: a create the first time, then saves of "s1".
    void nextSaved() {
        next();
        // A false answer means that no create was waiting, so this Next must have sent a save of
        // "s1" instead. Trying the create first lets the same helper serve both cases.
        if (!h.respond("POST", "/submissions", 201, R"({"id":"s1"})")) {
            // In a helper, ASSERT_TRUE ends only the helper; the calling test goes on with a
            // recorded failure.
            ASSERT_TRUE(h.respond("PATCH", "/submissions/s1", 200, "{}"));
        }
    }
    void chooseType(const std::string& type) { h.click("wizard-types", "chooseType", type); }
    void jumpTo(const std::string& step) { h.click("wizard-steps", "chooseStep", step); }
    // The position is the zero-based row, not the season's number, and travels as the event's key.
    // Any value of which other than "number" edits the episodes.
    void editSeason(std::size_t position, const std::string& which, const std::string& value) {
        kit::Event event;
        event.value = value;
        std::string key = std::to_string(position);
        h.event("wizard-seasons", which == "number" ? "seasonNumber" : "seasonEpisodes", event, key);
    }
    void drop(const std::string& name = "cover.png", const std::string& type = "image/png") {
        kit::Event event;
        event.file = kit::PickedFile{name, type, "bytes"};
        h.event("wizard-cover-drop", "dropCover", event);
    }
    // The value is the row's second child, after the label. A missing row yields a telling text,
    // so the comparison fails readably instead of dereferencing null.
    std::string summary(const std::string& field) const {
        const kit::Node* row = h.find("wizard-summary-" + field);
        return row ? h.text(row->children().at(1)) : "<no " + field + " row>";
    }
    // From a fresh wizard with `type` chosen to the step `step`, every save answered.
    void walkTo(const std::string& type, const std::string& step) {
        // Needs the step "Typ" on the page, so a change suggestion, which lacks it, has to be
        // stepped through by hand.
        chooseType(type);
        // Also stops at the last step, which has no Next. A step that this type does not have then
        // fails the check below.
        while (currentStep() != step && !h.has("wizard-submit"))
            nextSaved();
        ASSERT_EQ(currentStep(), step);
    }
};

TEST_F(WizardFixture, NewTitleFromTypeToThankYouSendsTheWholeDraftAtEveryStep) {
    openNew();
    EXPECT_EQ(h.text("wizard-heading"), "Submit title");
    EXPECT_EQ(h.text("wizard-subtitle"),
        "Missing something in the catalog? Your draft is saved automatically at every step.");
    EXPECT_EQ(shownSteps(), (Steps{"Typ", "Titel", "Details", "Genres", "Cover", "Absenden"}));
    EXPECT_EQ(h.text("wizard-step-Typ"), "Type");
    // Without a type Next stays disabled, because the type decides which steps follow.
    EXPECT_TRUE(h.disabled("wizard-next"));
    EXPECT_TRUE(h.disabled("wizard-back"));
    EXPECT_TRUE(h.disabled("wizard-step-Titel"));
    next();  // disabled: nothing happens
    EXPECT_TRUE(h.transport.requests().empty());

    chooseType("SERIES");
    EXPECT_EQ(h.attribute("wizard-type-SERIES", "class"), "choice-card selected");
    EXPECT_EQ(shownSteps(), (Steps{"Typ", "Titel", "Details", "Genres", "Staffeln", "Cover", "Absenden"}));
    next();
    EXPECT_EQ(h.lastPath(), "/submissions");
    // Fields not yet filled are left out of the body altogether, not sent as null.
    EXPECT_EQ(lastJson(), (json{{"language", "de"}, {"type", "SERIES"}}));
    EXPECT_EQ(h.text("wizard-next"), "Saving...");
    // Both buttons are blocked while the create runs; the step changes only after its answer.
    EXPECT_TRUE(h.disabled("wizard-next"));
    EXPECT_TRUE(h.disabled("wizard-back"));
    h.respond("POST", "/submissions", 201, R"({"id":"s1"})");
    EXPECT_EQ(currentStep(), "Titel");
    EXPECT_EQ(h.text("wizard-next"), "Next →");
    EXPECT_EQ(h.attribute("wizard-step-Typ", "class"), "wizard-step passed");
    EXPECT_EQ(h.attribute("wizard-step-Titel", "class"), "wizard-step current");

    h.input("wizard-originalTitle", "originalTitle", "Sousou no Frieren");
    h.input("wizard-title", "title", " Frieren ");  // stored as typed
    nextSaved();
    // Request 0 was the create. From now on the draft has an id, so each Next patches it.
    EXPECT_EQ(h.transport.request(1).method, "PATCH");
    // The language and type go out again although they did not change: a save carries the whole
    // draft, not a difference.
    EXPECT_EQ(body(1), (json{{"language", "de"}, {"type", "SERIES"}, {"originalTitle", "Sousou no Frieren"},
                           {"title", " Frieren "}}));
    ASSERT_EQ(currentStep(), "Details");

    h.input("wizard-description", "description", "Elfen");
    h.input("wizard-releaseYear", "releaseYear", "2023");
    h.input("wizard-studio", "studio", "Madhouse");
    nextSaved();
    ASSERT_EQ(currentStep(), "Genres");
    EXPECT_EQ(h.tests("genre-chip").size(), genreTable().size());
    h.click("wizard-genres", "toggleGenre", "sci_fi");
    h.click("wizard-genres", "toggleGenre", "action");
    h.click("wizard-genres", "toggleGenre", "drama");
    // The second click takes "action" out again, leaving sci_fi and drama in the order they were
    // clicked.
    h.click("wizard-genres", "toggleGenre", "action");  // off again
    EXPECT_EQ(h.attribute("wizard-genre-sci_fi", "class"), "filter-pill genre-chip selected");
    EXPECT_EQ(h.attribute("wizard-genre-action", "class"), "filter-pill genre-chip");
    nextSaved();
    ASSERT_EQ(currentStep(), "Staffeln");
    EXPECT_FALSE(h.has("wizard-formats"));  // a live-action series has no format choice
    h.click("wizard-add-season", "addSeason");
    h.click("wizard-add-season", "addSeason");
    // The two clicks added {1, 12} and {2, 12}; position 1 is the second row, which becomes {2,
    // 24}.
    editSeason(1, "episodes", "24");
    nextSaved();
    ASSERT_EQ(currentStep(), "Cover");

    drop();
    const auto& upload = h.transport.requests().back();
    EXPECT_EQ(h.lastPath(), "/uploads/covers");
    ASSERT_TRUE(upload.file.has_value());
    EXPECT_EQ(upload.file->field, "file");
    EXPECT_EQ(upload.file->fileName, "cover.png");
    EXPECT_EQ(h.text("wizard-cover-drop-text"), "Uploading...");
    // A running upload blocks Next, so that the save does not go out without the cover's address.
    EXPECT_TRUE(h.disabled("wizard-next"));
    h.respond("POST", "/uploads/covers", 200, R"({"url":"/uploads/covers/c.webp"})");
    // Only the preview gets the service's address in front; the draft keeps the path as answered,
    // as the body of the hand-in shows below.
    EXPECT_EQ(h.attribute("wizard-cover-preview", "src"), "http://service.test/uploads/covers/c.webp");
    EXPECT_EQ(h.attribute("wizard-cover-preview", "alt"), "Cover-Vorschau");
    EXPECT_EQ(h.text("wizard-cover-uploaded"), "✓ Cover uploaded");
    EXPECT_FALSE(h.disabled("wizard-next"));
    nextSaved();
    ASSERT_EQ(currentStep(), "Absenden");

    EXPECT_FALSE(h.has("wizard-next"));
    EXPECT_EQ(h.text("wizard-review-intro"), "Almost done - review your details:");
    EXPECT_EQ(summary("type"), "Series");
    // The format row belongs to anime only, so a series has none.
    EXPECT_FALSE(h.has("wizard-summary-animeFormat"));
    EXPECT_EQ(summary("originalTitle"), "Sousou no Frieren");
    EXPECT_EQ(summary("title"), " Frieren ");
    EXPECT_EQ(summary("releaseYear"), "2023");
    EXPECT_EQ(summary("studio"), "Madhouse");
    EXPECT_EQ(summary("genres"), "Sci-Fi, Drama");  // in the order chosen
    EXPECT_EQ(summary("seasons"), "S1: 12, S2: 24");
    EXPECT_EQ(h.attribute("wizard-summary-cover", "alt"), "Cover");
    EXPECT_EQ(*h.find("wizard-anonymous")->property("checked"), "false");
    // Set after the last Next, so no save has carried it yet. It reaches the service only because
    // the hand-in saves first.
    h.input("wizard-anonymous", "anonymous", "true");

    // Handing in takes two requests: a save of the whole draft and, once that is answered, the
    // submit itself. The button stays blocked through both.
    h.click("wizard-submit", "handIn");
    EXPECT_EQ(h.text("wizard-submit"), "Submitting...");
    // The year typed as text arrives as a number, while the title keeps its surrounding spaces.
    const json handedIn = {{"language", "de"}, {"type", "SERIES"}, {"originalTitle", "Sousou no Frieren"},
        {"title", " Frieren "}, {"description", "Elfen"}, {"releaseYear", 2023}, {"studio", "Madhouse"},
        {"genres", {"sci_fi", "drama"}},
        {"seasons", {{{"number", 1}, {"episodeCount", 12}}, {{"number", 2}, {"episodeCount", 24}}}},
        {"coverUrl", "/uploads/covers/c.webp"}, {"isAnonymous", true}};
    EXPECT_EQ(lastMethod(), "PATCH");
    EXPECT_EQ(lastJson(), handedIn);
    h.respond("PATCH", "/submissions/s1", 200, "{}");
    EXPECT_EQ(h.lastPath(), "/submissions/s1/submit");
    EXPECT_TRUE(h.disabled("wizard-submit"));
    h.respond("POST", "/submissions/s1/submit", 200, "{}");

    EXPECT_FALSE(h.has("wizard-card"));
    EXPECT_EQ(h.text("wizard-thanks-title"), "Thanks for your contribution!");
    EXPECT_EQ(h.text("wizard-thanks-text"),
        "\" Frieren \" has been submitted for review. Once an admin approves it, it will appear in the catalog.");
    EXPECT_EQ(h.text("wizard-thanks-button"), "Submit another title");

    // A fresh draft: the first Next creates a new submission with nothing of the old one.
    const auto sent = h.transport.requests().size();
    // Opened without onDone, the button resets the wizard in place, including the draft's id;
    // otherwise the next save would patch "s1".
    h.click("wizard-thanks-button", "finish");
    EXPECT_EQ(currentStep(), "Typ");
    EXPECT_TRUE(h.disabled("wizard-next"));
    chooseType("MOVIE");
    next();
    ASSERT_EQ(h.transport.requests().size(), sent + 1);
    EXPECT_EQ(h.lastPath(), "/submissions");
    EXPECT_EQ(lastJson(), (json{{"language", "de"}, {"type", "MOVIE"}}));
}

TEST_F(WizardFixture, StepIndicatorOnlyGoesBackAndNeverSaves) {
    openNew();
    walkTo("MOVIE", "Cover");
    const auto sent = h.transport.requests().size();
    // Going back needs no save, because the draft lives in the wizard and the steps only show
    // parts of it.
    jumpTo("Titel");
    EXPECT_EQ(currentStep(), "Titel");
    for (const char* later : {"Details", "Genres", "Cover", "Absenden"})
        EXPECT_TRUE(h.disabled(std::string("wizard-step-") + later)) << later;
    EXPECT_FALSE(h.disabled("wizard-step-Typ"));
    jumpTo("Cover");  // no longer reachable
    EXPECT_EQ(currentStep(), "Titel");
    h.click("wizard-back", "back");
    EXPECT_EQ(currentStep(), "Typ");
    EXPECT_EQ(h.transport.requests().size(), sent);

    // Next saves again even when nothing was changed since the step was last left.
    nextSaved();
    nextSaved();
    EXPECT_EQ(currentStep(), "Details");
    EXPECT_EQ(h.transport.countOf("PATCH", "/submissions/s1"), 5u);  // 3 on the way to Cover, 2 now
    // Going back to the first step keeps the id, so leaving it again patches and does not create a
    // second submission.
    EXPECT_EQ(h.transport.countOf("POST", "/submissions"), 1u);
}

TEST_F(WizardFixture, TypeChangedToMovieKeepsSeasonsInTheDraftButNotInTheSteps) {
    openNew();
    walkTo("SERIES", "Staffeln");
    h.click("wizard-add-season", "addSeason");
    jumpTo("Typ");
    chooseType("MOVIE");
    EXPECT_EQ(shownSteps(), (Steps{"Typ", "Titel", "Details", "Genres", "Cover", "Absenden"}));
    nextSaved();
    // The season goes on being sent although the type is now a movie; only the step list and the
    // summary leave it out.
    EXPECT_EQ(body(h.transport.requests().size() - 1)["seasons"], json::parse(R"([{"number":1,"episodeCount":12}])"));
    while (!h.has("wizard-submit"))
        nextSaved();
    EXPECT_EQ(summary("type"), "Movie");
    EXPECT_EQ(summary("seasons"), "—");
    EXPECT_EQ(summary("genres"), "—");
    EXPECT_EQ(summary("releaseYear"), "—");
    EXPECT_FALSE(h.has("wizard-summary-cover"));
}

TEST_F(WizardFixture, StandaloneAnimeKeepsTheFormatStepAndLosesItsSeasons) {
    openNew();
    walkTo("ANIME", "Staffeln");
    EXPECT_EQ(h.attribute("wizard-format-SERIES", "class"), "choice-card selected");  // absent reads as a series
    EXPECT_EQ(h.tests("format-card").size(), 4u);
    h.click("wizard-add-season", "addSeason");
    EXPECT_EQ(h.tests("season-row").size(), 1u);

    // A standalone format empties the season list at once, unlike the change of type to a movie,
    // which keeps it.
    h.click("wizard-formats", "chooseFormat", "SPECIAL");
    EXPECT_EQ(h.attribute("wizard-format-SPECIAL", "class"), "choice-card selected");
    EXPECT_FALSE(h.has("wizard-seasons"));
    EXPECT_FALSE(h.has("wizard-add-season"));
    // An empty list, not an absent one: the save below therefore sends "seasons" as [], which
    // differs from leaving the field out.
    EXPECT_EQ(wizard->draft().seasons, std::vector<SeasonDraft>{});
    // The step stays in the list for every anime, so the format can still be switched back from
    // here.
    EXPECT_EQ(currentStep(), "Staffeln");

    h.click("wizard-formats", "chooseFormat", "SERIES");
    EXPECT_TRUE(h.has("wizard-seasons"));
    EXPECT_TRUE(h.tests("season-row").empty());  // the removed seasons do not come back

    h.click("wizard-formats", "chooseFormat", "AMV");
    nextSaved();
    EXPECT_EQ(lastJson()["animeFormat"], "AMV");
    EXPECT_EQ(lastJson()["seasons"], json::array());
    // The first Next led to the cover; this one reaches the summary.
    nextSaved();
    EXPECT_EQ(summary("animeFormat"), "AMV");
    EXPECT_EQ(summary("seasons"), "—");
}

TEST_F(WizardFixture, SeasonRowsAreEditedByPositionAndNeverChecked) {
    SubmissionData data = draftOf("SERIES");
    data.seasons = std::vector<SeasonDraft>{{1, 10}, {5, 8}};
    openWith(data);
    // Choosing the same type again on the way leaves the prefilled seasons alone.
    walkTo("SERIES", "Staffeln");
    EXPECT_EQ(h.attribute("wizard-season-0-number", "min"), "1");
    EXPECT_EQ(h.attribute("wizard-season-0-remove", "title"), "Remove season");
    h.click("wizard-add-season", "addSeason");
    EXPECT_EQ(wizard->draft().seasons->back(), (SeasonDraft{6, 12}));

    // An empty number field is stored as 0 episodes, since a season's count has no empty state.
    editSeason(0, "episodes", "");
    editSeason(1, "number", "1");  // a repeated number stays
    // Position 2 is the row just added, {6, 12}. What remains is {1, 10} edited to {1, 0} and {5,
    // 8} edited to {1, 8}.
    h.click("wizard-seasons", "removeSeason", "2");
    EXPECT_EQ(*wizard->draft().seasons, (std::vector<SeasonDraft>{{1, 0}, {1, 8}}));
    EXPECT_EQ(*h.find("wizard-season-0-episodes")->property("value"), "0");

    h.click("wizard-seasons", "removeSeason", "0");
    // Position 0 again: after the first removal the second row has moved up, so this removes a
    // different season.
    h.click("wizard-seasons", "removeSeason", "0");
    EXPECT_TRUE(h.tests("season-row").empty());
    h.click("wizard-add-season", "addSeason");
    EXPECT_EQ(*wizard->draft().seasons, (std::vector<SeasonDraft>{{1, 12}}));
}

TEST_F(WizardFixture, EmptiedReleaseYearIsLeftOutOfTheNextSave) {
    SubmissionData data = draftOf("MOVIE");
    data.releaseYear = 1999;
    data.studio = "Ghibli";
    openWith(data);
    walkTo("MOVIE", "Details");
    EXPECT_EQ(*h.find("wizard-releaseYear")->property("value"), "1999");
    h.input("wizard-releaseYear", "releaseYear", "");
    h.input("wizard-studio", "studio", "");
    nextSaved();
    // An emptied year becomes none and drops out of the body. As this is a new title, no
    // clearedFields names it.
    EXPECT_FALSE(lastJson().contains("releaseYear"));
    EXPECT_EQ(lastJson()["studio"], "");  // an emptied text field stores the empty text
}

TEST_F(WizardFixture, FieldsEmptiedInAChangeSuggestionAreSentAsClears) {
    SubmissionData data = draftOf("ANIME", "SERIES", "t42");
    data.originalTitle = "Arcane";
    data.title = "Arcane";
    data.description = "Zwei Schwestern.";
    data.releaseYear = 2021;
    data.studio = "Fortiche";
    openWith(data);
    // Leaves the title step untouched, which leads to the details where the year and studio are
    // edited.
    nextSaved();
    EXPECT_FALSE(lastJson().contains("clearedFields")) << "nothing emptied yet";
    h.input("wizard-releaseYear", "releaseYear", "");
    h.input("wizard-studio", "studio", "");
    nextSaved();
    const json sent = lastJson();
    // Two plain strings in braces make a JSON array, not a name and value. The names replace the
    // fields: neither appears with a value as well.
    EXPECT_EQ(sent["clearedFields"], (json{"releaseYear", "studio"}));
    EXPECT_FALSE(sent.contains("studio"));
    EXPECT_FALSE(sent.contains("releaseYear"));
    EXPECT_EQ(sent["description"], "Zwei Schwestern.");
    // What was never there is not cleared, and a new title clears nothing.
    SubmissionData bare = draftOf("SERIES", {}, "t7");
    // The studio is empty, but the draft the suggestion started from had none either, so there is
    // nothing to clear.
    bare.studio = "";
    EXPECT_EQ(draftToSend(draftOf("SERIES", {}, "t7"), bare).clearedFields, std::nullopt);
    SubmissionData newTitle = draftOf("SERIES");
    newTitle.studio = "";
    // The second argument decides: it names no target, so it goes out unchanged, empty studio
    // included, although the first draft is a change with a studio.
    EXPECT_EQ(draftToSend(data, newTitle), newTitle);
}

TEST_F(WizardFixture, ChangeSuggestionStartsAtTitleAndEndsWithBackToTitle) {
    SubmissionData data = draftOf("SERIES", {}, "t42");
    data.title = "Frieren";
    data.seasons = std::vector<SeasonDraft>{{1, 28}};
    openWith(data);
    EXPECT_EQ(h.text("wizard-heading"), "Suggest change");
    EXPECT_EQ(h.text("wizard-subtitle"), "You're suggesting a correction or addition to an existing title.");
    EXPECT_EQ(shownSteps(), (Steps{"Titel", "Details", "Genres", "Staffeln", "Cover", "Absenden"}));
    EXPECT_EQ(currentStep(), "Titel");
    EXPECT_EQ(*h.find("wizard-title")->property("value"), "Frieren");
    // The type comes with the draft, so Next is open from the start.
    EXPECT_FALSE(h.disabled("wizard-next"));

    next();
    // A change is created as a submission of its own; only targetMediaTitleId ties it to the
    // existing title.
    EXPECT_EQ(h.lastPath(), "/submissions");
    EXPECT_EQ(lastJson(), (json{{"language", "de"}, {"type", "SERIES"}, {"title", "Frieren"},
                              {"targetMediaTitleId", "t42"}, {"seasons", {{{"number", 1}, {"episodeCount", 28}}}}}));
    h.respond("POST", "/submissions", 201, R"({"id":"s1"})");
    while (!h.has("wizard-submit"))
        nextSaved();
    EXPECT_EQ(h.text("wizard-review-intro"), "Review your changes:");
    EXPECT_FALSE(h.has("wizard-anonymous"));
    EXPECT_EQ(summary("seasons"), "S1: 28");

    h.click("wizard-submit", "handIn");
    h.respond("PATCH", "/submissions/s1", 200, "{}");
    h.respond("POST", "/submissions/s1/submit", 200, "{}");
    EXPECT_EQ(h.text("wizard-thanks-title"), "Thanks for your suggested improvement!");
    EXPECT_EQ(h.text("wizard-thanks-text"), "Your change to \"Frieren\" has been submitted for review.");
    EXPECT_EQ(h.text("wizard-thanks-button"), "Back to title");
    h.click("wizard-thanks-button", "finish");
    // With onDone given, the button calls it once and does not start another draft.
    EXPECT_EQ(doneCalls, 1);
}

TEST_F(WizardFixture, GermanTextsAndAnImportedDraftEndWithBackToTitle) {
    h.language.setLanguage("de");
    SubmissionData imported = draftOf("ANIME");
    imported.title = "Frieren";
    openWith(imported);
    EXPECT_EQ(h.text("wizard-heading"), "Titel einreichen");
    EXPECT_EQ(h.text("wizard-next"), "Weiter →");
    // The card's label and hint are separate texts that the harness joins without a space.
    EXPECT_EQ(h.text("wizard-type-ANIME"), "AnimeTV, Movie, OVA ...");
    walkTo("ANIME", "Absenden");
    // No format was chosen, and the summary shows it as a series, just as the format cards do.
    EXPECT_EQ(summary("animeFormat"), "Serie");
    h.click("wizard-submit", "handIn");
    h.respond("PATCH", "/submissions/s1", 200, "{}");
    h.respond("POST", "/submissions/s1/submit", 200, "{}");
    EXPECT_EQ(h.text("wizard-thanks-text"),
        "\"Frieren\" wurde zur Prüfung eingereicht. Sobald ein Admin den Titel freigibt, erscheint er im Katalog.");
    // This is a new title, not a change: the button's text follows from onDone being given, not
    // from the kind of draft.
    EXPECT_EQ(h.text("wizard-thanks-button"), "Zurück zum Titel");
}

TEST_F(WizardFixture, FailedSavesKeepTheStepAndShowTheMessageOrTheFallback) {
    openNew();
    chooseType("MOVIE");
    next();
    h.respond("POST", "/submissions", 400, R"({"message":"Typ fehlt"})");
    EXPECT_EQ(h.text("wizard-error"), "Typ fehlt");
    EXPECT_EQ(currentStep(), "Typ");
    // The failed create left no id, so the next attempt has to be a create again.
    EXPECT_EQ(wizard->draftId(), std::nullopt);

    next();  // the create is repeated, and the error goes as it starts
    EXPECT_FALSE(h.has("wizard-error"));
    h.respond("POST", "/submissions", 500, R"({"message":""})");
    // An empty message counts as none. The fallback is German even though the page's other texts
    // are English here.
    EXPECT_EQ(h.text("wizard-error"), "Speichern fehlgeschlagen");
    nextSaved();
    EXPECT_EQ(currentStep(), "Titel");

    next();
    h.respond("PATCH", "/submissions/s1", 422, R"({"message":["Originaltitel fehlt","Titel fehlt"]})");
    // A list of messages is joined with a comma and a space into one line.
    EXPECT_EQ(h.text("wizard-error"), "Originaltitel fehlt, Titel fehlt");
    EXPECT_EQ(currentStep(), "Titel");
    EXPECT_EQ(wizard->draftId(), "s1");
    h.click("wizard-back", "back");
    EXPECT_EQ(h.text("wizard-error"), "Originaltitel fehlt, Titel fehlt");  // moving does not clear it
    jumpTo("Typ");
    nextSaved();
    EXPECT_FALSE(h.has("wizard-error"));
    // Three creates, answered 400, 500 and 201. The two patches are the one refused with 422 and
    // the one after the jump back to "Typ".
    EXPECT_EQ(h.transport.countOf("POST", "/submissions"), 3u);
    EXPECT_EQ(h.transport.countOf("PATCH", "/submissions/s1"), 2u);
}

TEST_F(WizardFixture, FailedHandInStaysOnTheLastStepAndCanBeRepeated) {
    openNew();
    walkTo("MOVIE", "Absenden");
    h.click("wizard-submit", "handIn");
    h.respond("PATCH", "/submissions/s1", 400, R"({"message":"Titel fehlt"})");
    EXPECT_EQ(h.text("wizard-error"), "Titel fehlt");
    EXPECT_EQ(h.transport.countOf("POST", "/submissions/s1/submit"), 0u);  // no hand-in after a failed save

    // Each further attempt begins with the save again, so it needs both answers once more.
    h.click("wizard-submit", "handIn");
    h.respond("PATCH", "/submissions/s1", 200, "{}");
    h.respond("POST", "/submissions/s1/submit", 500, R"({"message":""})");
    EXPECT_EQ(h.text("wizard-error"), "Einreichen fehlgeschlagen");
    EXPECT_EQ(currentStep(), "Absenden");
    EXPECT_FALSE(h.disabled("wizard-submit"));
    EXPECT_EQ(h.text("wizard-submit"), "Submit for review");

    h.click("wizard-submit", "handIn");
    h.respond("PATCH", "/submissions/s1", 200, "{}");
    h.respond("POST", "/submissions/s1/submit", 409, R"({"message":"Bereits eingereicht"})");
    EXPECT_EQ(h.text("wizard-error"), "Bereits eingereicht");
    // Only two for three attempts: the first one ended at its failed save.
    EXPECT_EQ(h.transport.countOf("POST", "/submissions/s1/submit"), 2u);
}

TEST_F(WizardFixture, UploadFailuresShowTheLayersMessageOrTheFallbackAndKeepTheCover) {
    SubmissionData data = draftOf("MOVIE");
    data.coverUrl = "/uploads/covers/old.webp";
    openWith(data);
    walkTo("MOVIE", "Cover");
    struct Case {
        int status;
        std::string body;
        std::string shown;
    };
    // A body that is not JSON yields a text with the status, while JSON with an empty message
    // yields the plain fallback.
    const std::vector<Case> cases = {
        {413, "<html>Request Entity Too Large</html>", "Upload fehlgeschlagen (413)"},
        {400, R"({"message":"Nur JPG, PNG oder WebP"})", "Nur JPG, PNG oder WebP"},
        {400, R"({"message":""})", "Upload fehlgeschlagen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // Queues what the file chooser returns for the next click. Each round uses up its own
        // answer, so the queue is empty after the loop.
        h.page.fileAnswers.push_back(kit::PickedFile{"film.mkv", "video/x-matroska", "x"});
        h.click("wizard-cover-change", "pickCover");
        EXPECT_EQ(h.transport.requests().back().file->contentType, "video/x-matroska");  // nothing checked here
        // From the second round on, this shows that starting an upload takes away the error of the
        // one before.
        EXPECT_FALSE(h.has("wizard-error"));
        h.respond("POST", "/uploads/covers", c.status, c.body);
        EXPECT_EQ(h.text("wizard-error"), c.shown);
        EXPECT_EQ(wizard->draft().coverUrl, "/uploads/covers/old.webp");
        // A failed upload also counts as finished; otherwise Next would stay blocked for good.
        EXPECT_FALSE(h.disabled("wizard-next"));
    }
    h.click("wizard-cover-change", "pickCover");  // the chooser was closed without a file
    EXPECT_EQ(h.transport.countOf("POST", "/uploads/covers"), cases.size());
}

TEST_F(WizardFixture, LatestChosenCoverWinsAndNextWaitsForEveryUpload) {
    openNew();
    walkTo("MOVIE", "Cover");
    drop("first.png");
    drop("second.png");
    ASSERT_EQ(h.transport.countOf("POST", "/uploads/covers"), 2u);
    const auto count = h.transport.requests().size();
    // Both uploads share method and path, so they are answered by index: count - 1 is the second
    // file, count - 2 the first. Settling afterwards lets the wizard take up the answer.
    h.transport.respond(count - 1, 200, R"({"url":"/uploads/covers/second.webp"})");
    h.settle();
    EXPECT_EQ(wizard->draft().coverUrl, "/uploads/covers/second.webp");
    EXPECT_TRUE(h.disabled("wizard-next"));  // the first still runs
    h.transport.respond(count - 2, 200, R"({"url":"/uploads/covers/first.webp"})");
    h.settle();
    EXPECT_EQ(wizard->draft().coverUrl, "/uploads/covers/second.webp");
    // The late answer is dropped for the draft but still ends its upload, which opens Next.
    EXPECT_FALSE(h.disabled("wizard-next"));
}

TEST_F(WizardFixture, WithoutAccessTokenNothingIsSentAndNothingShown) {
    openNew();
    walkTo("MOVIE", "Cover");
    const auto sent = h.transport.requests().size();
    h.session.clear();
    // Without a token no upload starts, so the drop area keeps its idle text and no error appears.
    drop();
    EXPECT_EQ(h.text("wizard-cover-drop-text"), "Drag an image here or click");
    next();
    EXPECT_EQ(currentStep(), "Cover");
    EXPECT_EQ(h.text("wizard-next"), "Next →");
    // With a token again the same Next goes through, so the refusal left no save marked as
    // running.
    h.session.setAccessToken("A1");
    nextSaved();
    h.session.clear();
    h.click("wizard-submit", "handIn");
    EXPECT_EQ(h.text("wizard-submit"), "Submit for review");
    EXPECT_FALSE(h.has("wizard-error"));
    // The one extra request is the save made while the token was back.
    EXPECT_EQ(h.transport.requests().size(), sent + 1);
}

TEST_F(WizardFixture, AnswersAfterTheWizardIsGoneAreDropped) {
    openNew();
    walkTo("MOVIE", "Cover");
    drop();
    // Puts a second wizard in place of the first while the upload is unanswered. The fixture's
    // wizard pointer still means the first one, so the checks use fresh.
    auto& fresh = h.runtime.mount<SubmissionWizard>(h.context, std::nullopt, std::function<void()>{});
    h.settle();
    // True shows that the upload was still waiting; without that, the checks below would hold even
    // if no answer had arrived.
    EXPECT_TRUE(h.respond("POST", "/uploads/covers", 200, R"({"url":"/uploads/covers/a.webp"})"));
    EXPECT_EQ(fresh.draft(), draftOf({}));
    EXPECT_EQ(currentStep(), "Typ");
}

}
}
