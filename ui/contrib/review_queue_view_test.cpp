/*
 * These tests drive ReviewQueueView through a ViewHarness whose transport records requests and
 * leaves them open until the test answers them. The order of the respond calls is therefore part
 * of each scenario: a list answer sets off the title lookups, and a decision sets off a reload.
 * Where several open requests share a method and path, the oldest is answered first, which the
 * overlapping-load tests rely on. Results are read back through test markers and element ids,
 * mostly inside one card. The pure helpers germanDate and comparisonRows are tested directly,
 * without a view.
 */
#include "ui/contrib/review_queue_view.h"

#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ui/contrib/contrib_service.h"
#include "ui/core/view_harness.h"
#include "ui/kit/html.h"

namespace kavrel {
namespace {

using nlohmann::json;
using Texts = std::vector<std::string>;

// Stands on a change card both while its title lookup is still running and after that lookup has
// failed, so tests expect the same text in either state.
const std::string kNoComparison = "Aktueller Titel konnte nicht geladen werden - Vergleich nicht möglich.";

// The target is raw JSON, so a test can pass null for a submission without a title, a text id, or
// a number as the list test does with 1.
json submission(const std::string& id, const std::string& kind, json target, json data = json::object(),
    const std::string& username = "mia") {
    return {{"id", id}, {"kind", kind}, {"targetMediaTitleId", std::move(target)}, {"data", std::move(data)},
        {"user", {{"username", username}}}};
}

// A full title record as GET /media/{id} answers it.
json titleAnswer(const std::string& id, const std::string& germanTitle, json extra = json::object()) {
    // The German translation comes second on purpose: code that simply took the first entry would
    // show "English t1" and fail the name checks.
    json title = {{"id", id}, {"type", "SERIES"}, {"originalTitle", "Original " + id},
        {"translations", {{{"language", "en"}, {"title", "English " + id}}, {{"language", "de"}, {"title", germanTitle}}}}};
    // Keys in extra replace whole top-level values of the record; nothing nested is merged. A test
    // that passes translations would lose both default ones.
    title.update(extra);
    return title;
}

// Each test gets its own harness, and nothing is mounted or requested until open() runs. That
// leaves room to clear the session or set the language first.
struct ReviewQueueFixture : ::testing::Test {
    ViewHarness h;

    void open() { h.mount<ReviewQueueView>(h.context); }
    // A fatal assertion inside a helper leaves only the helper, not the calling test. The test
    // goes on after a missing request, so the first reported failure is the one to read.
    void answerList(const json& list) { ASSERT_TRUE(h.respond("GET", "/admin/submissions", 200, list.dump())); }
    void answerTitle(const std::string& id, const json& title) {
        ASSERT_TRUE(h.respond("GET", "/media/" + id, 200, title.dump()));
    }

    // The texts of the elements marked `test` inside the card of submission `id`.
    Texts inCard(const std::string& id, const std::string& test) const {
        return h.texts(test, "review-card-" + id);
    }
    // A card should carry exactly one name. Any other number comes back as text such as "<0
    // names>", so a failed comparison shows how many there were instead of reading past the end of
    // the list.
    std::string name(const std::string& id) const {
        Texts names = inCard(id, "review-name");
        return names.size() == 1 ? names[0] : "<" + std::to_string(names.size()) + " names>";
    }
    // Both buttons must agree. If just one of them were disabled, this and buttonsEnabled would
    // both be false, so neither can stand in for the negation of the other.
    bool buttonsDisabled(const std::string& id) const {
        return h.disabled("review-approve-" + id) && h.disabled("review-reject-" + id);
    }
    bool buttonsEnabled(const std::string& id) const {
        return !h.disabled("review-approve-" + id) && !h.disabled("review-reject-" + id);
    }
    std::size_t listLoads() const { return h.transport.countOf("GET", "/admin/submissions"); }
    json lastJsonBody() const { return json::parse(h.lastBody()); }
};

TEST_F(ReviewQueueFixture, LoadsWithTheTokenAndShowsTheCountAlsoWhenNothingIsOpen) {
    open();
    // Mounting alone triggers the load; no click or further call is needed.
    ASSERT_EQ(h.transport.requests().size(), 1u);
    EXPECT_EQ(h.lastPath(), "/admin/submissions");
    EXPECT_EQ(headerValue(h.transport.request(0).headers, "Authorization"), "Bearer A1");
    EXPECT_EQ(h.text("review-title"), "Offene Einreichungen");
    EXPECT_EQ(h.text("review-loading"), "Lädt...");
    // The count stays away until a list has arrived, which keeps "not loaded yet" apart from the
    // "0" of an empty queue below.
    EXPECT_FALSE(h.has("review-count"));

    answerList(json::array());
    EXPECT_EQ(h.text("review-count"), "0");
    EXPECT_EQ(h.text("review-empty"), "Alles erledigt - keine offenen Einreichungen. 🎉");
    EXPECT_FALSE(h.has("review-loading"));
    EXPECT_EQ(h.transport.requests().size(), 1u);  // nothing to look up
}

TEST_F(ReviewQueueFixture, AFullPageOffersTheNextOneWhichIsAppendedAndLooksUpOnlyNewTitles) {
    // A full first page: 100 new titles and one change of title t1.
    json first = json::array();
    // The loop stops one short of the page size: with 100 per page it adds n0 to n98, and e1 below
    // fills the last place. One entry fewer would make this a short page, and no button for more
    // would appear.
    for (std::size_t index = 0; index + 1 < kReviewPageSize; ++index)
        first.push_back(submission("n" + std::to_string(index), "NEW_TITLE", nullptr));
    first.push_back(submission("e1", "EDIT_TITLE", "t1"));
    open();
    answerList(first);
    answerTitle("t1", titleAnswer("t1", "Eins"));
    EXPECT_EQ(h.text("review-count"), "100");
    ASSERT_TRUE(h.has("review-more"));
    EXPECT_EQ(h.text("review-more"), "Load more submissions");

    h.click("review-more", "loadMore");
    EXPECT_EQ(h.lastPath(), "/admin/submissions?page=2");
    EXPECT_TRUE(h.disabled("review-more"));
    EXPECT_EQ(h.text("review-more"), "Loading more...");
    h.click("review-more", "loadMore");  // a second click while it loads asks nothing more
    // The count is the real check for the second click, since lastPath would look the same after a
    // repeated request.
    EXPECT_EQ(h.transport.countOf("GET", "/admin/submissions?page=2"), 1u);

    // A submission decided meanwhile moved the pages: e1 comes again and is not shown twice.
    ASSERT_TRUE(h.respond("GET", "/admin/submissions?page=2", 200,
        json::array({submission("e1", "EDIT_TITLE", "t1"), submission("a2", "ANNOUNCEMENT", "t2")}).dump()));
    // 100 cards were shown and two came in, but e1 was already there: 100 + 2 - 1 = 101.
    EXPECT_EQ(h.text("review-count"), "101");
    EXPECT_FALSE(h.has("review-more")) << "a short page is the last";
    // t1 was looked up for the first page, so its return on the second page asks for nothing; t2
    // is the one new title.
    EXPECT_EQ(h.transport.countOf("GET", "/media/t1"), 1u);
    EXPECT_EQ(name("a2"), "…");
    EXPECT_EQ(name("e1"), "Eins") << "names known before stay while the new ones are looked up";
    answerTitle("t2", titleAnswer("t2", "Zwei"));
    EXPECT_EQ(name("a2"), "Zwei");
    EXPECT_EQ(inCard("e1", "review-comparison").size(), 1u);
}

TEST_F(ReviewQueueFixture, AFailedNextPageShowsItsMessageAndKeepsTheList) {
    // The page has to be full here, because the button clicked below is offered only after a full
    // page.
    json first = json::array();
    for (std::size_t index = 0; index < kReviewPageSize; ++index)
        first.push_back(submission("n" + std::to_string(index), "NEW_TITLE", nullptr));
    open();
    answerList(first);
    h.click("review-more", "loadMore");
    ASSERT_TRUE(h.respond("GET", "/admin/submissions?page=2", 500, R"({"message": "Datenbank nicht erreichbar"})"));
    EXPECT_EQ(h.text("review-error"), "Datenbank nicht erreichbar");
    EXPECT_EQ(h.text("review-count"), "100");
    // The button is usable again after the failure, so the same page can be asked for once more,
    // as the next click does.
    EXPECT_FALSE(h.disabled("review-more"));

    // After a decision the queue starts again at its first page; a next page asked for before it never lands.
    h.click("review-more", "loadMore");
    h.click("review-list", "approve", "n0");
    ASSERT_TRUE(h.respond("POST", "/admin/submissions/n0/approve", 200, "{}"));
    json reloaded = json::array({submission("n1", "NEW_TITLE", nullptr)});
    answerList(reloaded);
    // This answers the second request for page 2, sent before the approval. The reload has
    // replaced the list since, so appending x9 would mix a page of the old queue into the new one.
    ASSERT_TRUE(h.respond("GET", "/admin/submissions?page=2", 200,
        json::array({submission("x9", "NEW_TITLE", nullptr)}).dump()));
    EXPECT_EQ(h.text("review-count"), "1");
    EXPECT_FALSE(h.has("review-card-x9"));
    EXPECT_FALSE(h.has("review-more"));
}

TEST_F(ReviewQueueFixture, AFailedFirstLoadShowsItsMessageAboveTheLoadingLine) {
    struct Case {
        int status;
        std::string body;
        std::string shown;
    };
    // The second body is valid JSON with an empty message. That counts as no message, so the view
    // falls back to its own text.
    for (const Case& c : {Case{403, R"({"message":"Keine Berechtigung"})", "Keine Berechtigung"},
             Case{500, R"({"message":""})", "Laden fehlgeschlagen"}}) {
        // Each case needs a first load that is still open, so each mounts its own view; the
        // harness of the fixture stays unused here.
        ViewHarness fresh;
        fresh.mount<ReviewQueueView>(fresh.context);
        fresh.respond("GET", "/admin/submissions", c.status, c.body);
        EXPECT_EQ(fresh.text("review-error"), c.shown);
        // No list has ever arrived, so the loading line remains under the error and the page does
        // not claim that the queue is empty.
        EXPECT_EQ(fresh.text("review-loading"), "Lädt...");
        EXPECT_FALSE(fresh.has("review-count"));
    }
}

TEST_F(ReviewQueueFixture, WithoutAnAccessTokenNothingIsSent) {
    // The session must be cleared before mounting, because the list request goes out during the
    // mount.
    h.session.clear();
    open();
    EXPECT_TRUE(h.transport.requests().empty());
    EXPECT_EQ(h.text("review-loading"), "Lädt...");

    // The second half covers a session that ends after the list was loaded: the cards are still
    // there, but decisions must not start.
    ViewHarness signedIn;
    signedIn.mount<ReviewQueueView>(signedIn.context);
    signedIn.respond("GET", "/admin/submissions", 200, json::array({submission("s1", "NEW_TITLE", nullptr)}).dump());
    signedIn.session.clear();
    // An answer lies ready so that a prompt, if it did open, would lead to a request. The empty
    // promptTexts below then shows that the session is checked before the moderator is asked.
    signedIn.page.promptAnswers = {std::string("Grund")};
    signedIn.click("review-list", "approve", "s1");
    signedIn.click("review-list", "reject", "s1");
    // The one request is the list load from before the session was cleared.
    EXPECT_EQ(signedIn.transport.requests().size(), 1u);
    EXPECT_TRUE(signedIn.page.promptTexts.empty());
    EXPECT_FALSE(signedIn.disabled("review-approve-s1"));
}

TEST_F(ReviewQueueFixture, EachTitleIsLookedUpOnceAndNamesAndComparisonsAppearTogether) {
    open();
    answerList(json::array({
        submission("s1", "EDIT_TITLE", "t1", {{"title", "Neuer Name"}, {"type", "SERIES"}}),
        submission("s2", "ANNOUNCEMENT", "t2", {{"announcedDate", "2026-03-05"}}),
        submission("s3", "ANNOUNCEMENT", 1, json::object()),
        submission("s4", "ANNOUNCEMENT", "t1", json::object()),
        submission("s5", "NEW_TITLE", nullptr, {{"title", "Frisch"}}),
    }));
    EXPECT_EQ(h.text("review-count"), "5");
    // One list load plus three lookups: s1 and s4 share t1, s2 needs t2, s3 needs 1, and s5 has no
    // target.
    ASSERT_EQ(h.transport.requests().size(), 4u);
    EXPECT_EQ(h.transport.countOf("GET", "/media/t1"), 1u);
    EXPECT_EQ(h.transport.countOf("GET", "/media/t2"), 1u);
    EXPECT_EQ(h.transport.countOf("GET", "/media/1"), 1u);
    // Request 1 is the first lookup after the list. It carries no Authorization header, unlike the
    // list load and the decisions.
    EXPECT_FALSE(headerValue(h.transport.request(1).headers, "Authorization"));

    // The list shows at once; names and comparisons wait for the last lookup.
    EXPECT_EQ(name("s2"), "…");
    EXPECT_EQ(name("s4"), "…");
    EXPECT_EQ(inCard("s1", "review-no-comparison"), Texts{kNoComparison});
    answerTitle("t1", titleAnswer("t1", "Deutscher Name"));
    // A 404 ends this lookup but does not release the names: t2 is still out, so s4 keeps its
    // placeholder although t1 has been answered.
    h.respond("GET", "/media/1", 404, R"({"message":"Nicht gefunden"})");
    EXPECT_EQ(name("s4"), "…");
    EXPECT_EQ(inCard("s1", "review-no-comparison"), Texts{kNoComparison});
    EXPECT_TRUE(h.tests("review-comparison").empty());

    answerTitle("t2", titleAnswer("t2", ""));  // a translation without a title names the title by its original
    EXPECT_EQ(name("s2"), "Original t2");
    // The numeric target was looked up as /media/1 and answered with 404, so its name gives way to
    // a fixed text once all lookups are over.
    EXPECT_EQ(name("s3"), "(Titel nicht gefunden)");
    EXPECT_EQ(name("s4"), "Deutscher Name");
    // A change that suggests a title is headed by the suggestion, not by the current name
    // "Deutscher Name" of its target t1.
    EXPECT_EQ(name("s1"), "Neuer Name");
    EXPECT_EQ(name("s5"), "Frisch");
    EXPECT_TRUE(inCard("s1", "review-no-comparison").empty());
    EXPECT_EQ(h.tests("review-comparison", "review-card-s1").size(), 1u);
    EXPECT_FALSE(h.has("review-error"));  // a title that cannot be found is no failure of the page
}

TEST_F(ReviewQueueFixture, HeadingsOfTheThreeKinds) {
    open();
    answerList(json::array({
        submission("a1", "ANNOUNCEMENT", "t1", {{"announcedDate", "2026-03-05"}, {"coverUrl", "/uploads/covers/c.webp"}}),
        submission("a2", "ANNOUNCEMENT", "t1", json::object(), "<b>bob</b>"),
        submission("e1", "EDIT_TITLE", "t9", {{"type", "MOVIE"}, {"releaseYear", 1999}}),
        submission("n1", "WHATEVER", nullptr, {{"title", ""}, {"releaseYear", 2024}}),
    }));
    answerTitle("t1", titleAnswer("t1", "Staffelserie"));
    // An empty 500 answer must not hold up the other names; it ends the wait just as the 404 does
    // in the test above.
    h.respond("GET", "/media/t9", 500, "");

    // The text of a node joins its children without a separator, so the name and the line below it
    // run together. The two adjacent literals mark where one ends and the other begins.
    EXPECT_EQ(h.text(*h.tests("review-heading", "review-card-a1")[0]), "📢 Neue Staffel für Staffelserie" "angekündigt für 5.3.2026");
    EXPECT_EQ(inCard("a1", "review-sub"), Texts{"angekündigt für 5.3.2026"});
    EXPECT_EQ(inCard("a2", "review-sub"), Texts{"angekündigt für unbekanntes Datum"});
    ASSERT_EQ(h.tests("review-cover", "review-card-a1").size(), 1u);
    const kit::Node* cover = h.tests("review-cover", "review-card-a1")[0];
    // The submission carries a path on the service, and the view puts the service origin in front
    // of it.
    EXPECT_EQ(*cover->attribute("src"), "http://service.test/uploads/covers/c.webp");
    EXPECT_EQ(*cover->attribute("alt"), "Cover");
    EXPECT_TRUE(h.tests("review-cover", "review-card-a2").empty());
    EXPECT_EQ(inCard("a2", "review-by"), Texts{"von <b>bob</b>"});
    // The text check above would pass even if the name became markup, as text() drops tags.
    // Looking for a raw "<b>" in the HTML shows that the user name is escaped.
    EXPECT_EQ(kit::toHtml(*h.find("review-card-a2")).find("<b>"), std::string::npos);
    // Announcements show neither details nor comparison.
    EXPECT_TRUE(inCard("a1", "review-details").empty());
    EXPECT_TRUE(inCard("a1", "review-no-comparison").empty());

    EXPECT_EQ(inCard("e1", "review-prefix"), Texts{"✏️ Änderung:"});
    // This change suggests no title and its lookup failed, so there is neither a new nor a current
    // name to show.
    EXPECT_EQ(name("e1"), "(Titel nicht gefunden)");
    EXPECT_EQ(inCard("e1", "review-sub"), Texts{"Film · 1999"});
    EXPECT_EQ(inCard("e1", "review-no-comparison"), Texts{kNoComparison});
    EXPECT_TRUE(inCard("e1", "review-details").empty());

    // A kind the view does not know is laid out like a new title, without a prefix. The empty
    // title counts as missing, and without a type the line below holds just the year.
    EXPECT_TRUE(inCard("n1", "review-prefix").empty());
    EXPECT_EQ(name("n1"), "(ohne Titel)");
    EXPECT_EQ(inCard("n1", "review-sub"), Texts{"2024"});
}

TEST(ReviewQueueDates, GermanCalendarDatesWithoutLeadingZeros) {
    // Text that is not a real date in the form YYYY-MM-DD comes back unchanged: 30 February does
    // not exist, and "2026-3-5" lacks the two-digit month and day.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2026-03-05", "5.3.2026"},
        {"2026-12-31", "31.12.2026"},
        {"2027-01-01T00:00:00.000Z", "1.1.2027"},  // the calendar date as written, in every time zone
        {"2026-02-30", "2026-02-30"},
        {"bald", "bald"},
        {"2026-3-5", "2026-3-5"},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(germanDate(text), shown) << text;
}

TEST_F(ReviewQueueFixture, ANewTitleShowsItsDetails) {
    open();
    answerList(json::array({
        submission("n1", "NEW_TITLE", nullptr,
            {{"type", "ANIME"}, {"animeFormat", "SPECIAL"}, {"title", "Sternenfahrt"}, {"originalTitle", "Hoshi"},
                {"studio", "Bones"}, {"releaseYear", 2021}, {"genres", {"sci_fi", "cooking", "action"}},
                {"seasons", {{{"number", 1}, {"episodeCount", 12}}, {{"number", 3}, {"episodeCount", 0}}}},
                {"description", "Ein <i>Abenteuer</i>."}}),
        submission("n2", "NEW_TITLE", nullptr,
            {{"type", "SERIES"}, {"animeFormat", "MOVIE"}, {"genres", json::array()}, {"seasons", json::array()}}),
    }));
    EXPECT_EQ(name("n1"), "Sternenfahrt");
    EXPECT_EQ(inCard("n1", "review-sub"), Texts{"Anime · 2021"});
    // The format is named because the type is ANIME. The second submission has a format too, but
    // its type is SERIES, so it is left out there.
    EXPECT_EQ(inCard("n1", "review-original"), Texts{"Original: Hoshi · Studio: Bones · Format: Special"});
    // Known slugs turn into labels, while "cooking" is not in the genre table and is shown as it
    // came.
    EXPECT_EQ(inCard("n1", "review-genres"), Texts{"Genres: Sci-Fi, cooking, Action"});  // in the chosen order
    // A season with 0 episodes is listed, not skipped, and the gap between seasons 1 and 3 is
    // kept.
    EXPECT_EQ(inCard("n1", "review-seasons"), Texts{"Staffeln: S1: 12 Folgen · S3: 0 Folgen"});
    EXPECT_EQ(inCard("n1", "review-description"), Texts{"Ein <i>Abenteuer</i>."});
    EXPECT_TRUE(inCard("n1", "review-no-comparison").empty());

    // A missing original title is shown as a dash, whereas a missing studio drops its part of the
    // line altogether.
    EXPECT_EQ(inCard("n2", "review-original"), Texts{"Original: —"});  // a series names no format
    EXPECT_TRUE(inCard("n2", "review-genres").empty());
    EXPECT_TRUE(inCard("n2", "review-seasons").empty());
    EXPECT_TRUE(inCard("n2", "review-description").empty());
    EXPECT_EQ(inCard("n2", "review-sub"), Texts{"Serie"});
}

// The record is built to catch shortcuts: German is the second translation and has no description,
// one genre is unknown, the seasons run backwards as {number, episodes}, and format and studio are
// unset.
MediaTitle currentTitle() {
    MediaTitle title;
    title.id = "t1";
    title.type = "ANIME";
    title.originalTitle = "Kimi no Na wa";
    title.translations = {{"en", "Your Name", "English text"}, {"de", "Dein Name", ""}};
    title.releaseYear = 2016;
    title.genres = {"romance", "drama", "cooking"};
    title.seasons = {{2, 3}, {1, 12}};
    return title;
}

TEST(ReviewQueueComparison, RowsCompareTheTextsTheModeratorSees) {
    LanguageContext language;
    language.setLanguage("en");
    SubmissionData suggested;
    suggested.originalTitle = "Kimi no Na wa";
    suggested.title = "Dein Name.";
    suggested.releaseYear = 2016;
    // An empty text and an absent one both read as a dash, so the studio row counts as unchanged.
    suggested.studio = "";
    // The same three genres in another order. Labels are sorted before they are compared, so the
    // row is unchanged; capitals come before small letters, which puts "cooking" last.
    suggested.genres = std::vector<std::string>{"cooking", "romance", "drama"};
    // The same two seasons in another order. Unlike genres they are not sorted, so the texts
    // differ and the row is marked as changed.
    suggested.seasons = std::vector<SeasonDraft>{{1, 12}, {2, 3}};
    // The German translation exists but has an empty description. The current side therefore reads
    // as a dash and does not borrow the English text.
    suggested.description = "Neu";

    EXPECT_EQ(comparisonRows(currentTitle(), suggested, language), (std::vector<ComparisonRow>{
        {"Originaltitel", "Kimi no Na wa", "Kimi no Na wa", false},
        {"Titel", "Dein Name", "Dein Name.", true},
        {"Format", "Serie", "Serie", false},  // absent on both sides means a series
        {"Jahr", "2016", "2016", false},
        {"Studio", "—", "—", false},
        {"Genres", "Drama, Romance, cooking", "Drama, Romance, cooking", false},  // by character code
        {"Staffeln", "S2: 3, S1: 12", "S1: 12, S2: 3", true},
        {"Beschreibung", "—", "Neu", true},
    }));

    // Without a German translation the first one is the current one. A suggestion that carries nothing leaves
    // every field as it is, as its approval does.
    MediaTitle bare;
    bare.id = "t2";
    bare.type = "SERIES";
    bare.translations = {{"fr", "Ton nom", "Texte"}};
    auto rows = comparisonRows(bare, SubmissionData{}, language);
    // One row fewer than above: the current type is SERIES, so there is no format row and the
    // later rows move up by one.
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[1], (ComparisonRow{"Titel", "Ton nom", "Ton nom", false}));
    // The rows for original title, year, studio, genres and seasons have no value on either side,
    // so the two dashes joined give "——".
    for (std::size_t index : {0u, 2u, 3u, 4u, 5u})
        EXPECT_EQ(rows[index].current + rows[index].suggested, "——") << rows[index].label;
    EXPECT_EQ(rows[6], (ComparisonRow{"Beschreibung", "Texte", "Texte", false}));
}

TEST(ReviewQueueComparison, ClearedFieldsReadAsEmptiedAndFieldsNotCarriedAsTheyAre) {
    LanguageContext language;
    language.setLanguage("de");
    MediaTitle title = currentTitle();
    title.studio = "CoMix Wave";
    SubmissionData suggested;
    // Naming a field here differs from not carrying it: the year goes from 2016 to a dash, while a
    // field that is merely absent repeats its current value.
    suggested.clearedFields = std::vector<std::string>{"releaseYear", "studio"};
    // An empty description meets an empty German one, so nothing changes although the suggestion
    // carries the field.
    suggested.description = "";
    // Keyed by label, so the checks do not depend on the position of a row, which moves when the
    // format row is missing.
    std::map<std::string, ComparisonRow> rows;
    for (auto& row : comparisonRows(title, suggested, language))
        rows[row.label] = row;
    EXPECT_EQ(rows["Jahr"], (ComparisonRow{"Jahr", "2016", "—", true}));
    EXPECT_EQ(rows["Studio"], (ComparisonRow{"Studio", "CoMix Wave", "—", true}));
    EXPECT_EQ(rows["Beschreibung"], (ComparisonRow{"Beschreibung", "—", "—", false}));
    for (const char* label : {"Originaltitel", "Titel", "Format", "Genres", "Staffeln"})
        EXPECT_FALSE(rows[label].changed) << label;
    EXPECT_EQ(rows["Staffeln"].suggested, "S2: 3, S1: 12");
}

TEST(ReviewQueueComparison, TheFormatRowFollowsTheTitlesCurrentType) {
    LanguageContext language;
    language.setLanguage("en");
    struct Case {
        std::string currentType;
        std::optional<std::string> currentFormat;
        std::optional<std::string> suggestedType;
        std::optional<std::string> suggestedFormat;
        std::optional<ComparisonRow> formatRow;
    };
    // The current type decides whether the row exists, not the suggested one: ANIME to SERIES
    // keeps it, SERIES to ANIME has none. A missing current format reads as "Serie", so suggesting
    // MOVIE marks a change.
    const std::vector<Case> cases = {
        {"ANIME", std::nullopt, "ANIME", "MOVIE", ComparisonRow{"Format", "Serie", "Film", true}},
        {"ANIME", "AMV", std::nullopt, std::nullopt, ComparisonRow{"Format", "AMV", "AMV", false}},
        {"ANIME", "AMV", "ANIME", "SERIES", ComparisonRow{"Format", "AMV", "Serie", true}},
        {"ANIME", "SERIES", "SERIES", std::nullopt, ComparisonRow{"Format", "Serie", "Serie", false}},
        {"SERIES", std::nullopt, "ANIME", "SPECIAL", std::nullopt},
        {"MOVIE", "MOVIE", "ANIME", "MOVIE", std::nullopt},
    };
    for (const Case& c : cases) {
        MediaTitle title = currentTitle();
        title.type = c.currentType;
        title.animeFormat = c.currentFormat;
        SubmissionData suggested;
        suggested.type = c.suggestedType;
        suggested.animeFormat = c.suggestedFormat;
        // Stays empty when no row is labelled Format, which is what the last two cases expect.
        std::optional<ComparisonRow> found;
        for (const auto& row : comparisonRows(title, suggested, language)) {
            if (row.label == "Format")
                found = row;
        }
        EXPECT_EQ(found, c.formatRow) << c.currentType << " " << c.suggestedFormat.value_or("-");
    }
}

TEST_F(ReviewQueueFixture, TheComparisonTableMarksChangedRowsAndUsesTheInterfaceLanguage) {
    // Set before the view is mounted. The German "Komödie" in the expected rows would read
    // differently in English.
    h.language.setLanguage("de");
    open();
    answerList(json::array({submission("e1", "EDIT_TITLE", "t1",
        {{"originalTitle", "Original t1"}, {"title", "Anders"}, {"genres", {"comedy", "action"}}})}));
    // In a title record each genre slug is nested in a genre object, while a submission lists
    // plain slugs. The order differs too, yet both sides must end up as the same text.
    answerTitle("t1", titleAnswer("t1", "Alt", {{"genres", {{{"genre", {{"slug", "action"}}}}, {{"genre", {{"slug", "comedy"}}}}}}}));

    std::vector<std::string> shown;
    for (const kit::Node* line : h.tests("review-row", "review-card-e1")) {
        shown.push_back(h.text(*line) + (*line->attribute("data-changed") == "true" ? " *" : ""));
        // The styling class and the data attribute must agree on every row, for changed and
        // unchanged ones alike.
        EXPECT_EQ(line->attribute("class")->find("changed") != std::string::npos,
            *line->attribute("data-changed") == "true");
    }
    // Each entry is label, current and suggested text run together, with a star for a changed row.
    // There are seven, since a title of type SERIES has no format row.
    EXPECT_EQ(shown, (Texts{"OriginaltitelOriginal t1Original t1", "TitelAltAnders *", "Jahr——", "Studio——",
                         "GenresAction, KomödieAction, Komödie", "Staffeln——", "Beschreibung——"}));
}

TEST_F(ReviewQueueFixture, ApprovalReloadsAndKeepsTheMarkUntilTheNewListIsComplete) {
    open();
    answerList(json::array({submission("s1", "NEW_TITLE", nullptr), submission("s2", "NEW_TITLE", nullptr)}));

    // The click goes to the list element with the submission id as its key, so one handler name
    // serves all cards.
    h.click("review-list", "approve", "s1");
    EXPECT_EQ(h.transport.requests().back().method, "POST");
    EXPECT_EQ(h.lastPath(), "/admin/submissions/s1/approve");
    EXPECT_EQ(h.lastBody(), "{}");
    EXPECT_EQ(headerValue(h.transport.requests().back().headers, "Authorization"), "Bearer A1");
    EXPECT_TRUE(buttonsDisabled("s1"));
    EXPECT_TRUE(buttonsEnabled("s2"));
    // A busy card is shown by its disabled buttons alone; the labels stay as they are.
    EXPECT_EQ(h.text("review-approve-s1"), "✓ Freigeben");
    EXPECT_EQ(h.text("review-reject-s1"), "✗ Ablehnen");

    h.respond("POST", "/admin/submissions/s1/approve", 200, "{}");
    EXPECT_EQ(listLoads(), 2u);
    EXPECT_TRUE(buttonsDisabled("s1"));  // until the reload, lookups included, is over
    // s1 is still in the new list so that its mark can be observed, and s2 now has a target so
    // that the reload has a lookup to wait for.
    answerList(json::array({submission("s2", "EDIT_TITLE", "t1"), submission("s1", "NEW_TITLE", nullptr)}));
    EXPECT_EQ(h.text("review-count"), "2");
    EXPECT_TRUE(buttonsDisabled("s1"));
    answerTitle("t1", titleAnswer("t1", "Name"));
    EXPECT_TRUE(buttonsEnabled("s1"));

    h.click("review-list", "approve", "s2");
    h.respond("POST", "/admin/submissions/s2/approve", 200, "{}");
    // An empty list needs no lookups, so the count for t1 below stays at 1.
    answerList(json::array());
    EXPECT_EQ(h.text("review-count"), "0");
    EXPECT_EQ(h.transport.countOf("GET", "/media/t1"), 1u);
}

TEST_F(ReviewQueueFixture, OneBusyMarkForTheWholeViewAndErrorsClearOnlyWhenADecisionStarts) {
    open();
    answerList(json::array({submission("s1", "NEW_TITLE", nullptr), submission("s2", "NEW_TITLE", nullptr)}));

    h.click("review-list", "approve", "s1");
    h.click("review-list", "approve", "s2");  // the mark moves to the second
    EXPECT_TRUE(buttonsEnabled("s1"));
    EXPECT_TRUE(buttonsDisabled("s2"));

    // This is the answer for s1 while the request for s2 is still open. A refused decision shows
    // its message and does not reload the list.
    h.respond("POST", "/admin/submissions/s1/approve", 409, R"({"message":"Schon entschieden"})");
    EXPECT_EQ(h.text("review-error"), "Schon entschieden");
    EXPECT_TRUE(buttonsEnabled("s1"));
    EXPECT_TRUE(buttonsEnabled("s2"));  // the end of the first clears the mark
    EXPECT_EQ(listLoads(), 1u);

    h.respond("POST", "/admin/submissions/s2/approve", 200, "{}");
    answerList(json::array({submission("s1", "NEW_TITLE", nullptr)}));
    EXPECT_EQ(h.text("review-error"), "Schon entschieden");  // a successful load leaves the error

    h.click("review-list", "approve", "s1");
    EXPECT_FALSE(h.has("review-error"));
    // The request just sent fails without any HTTP answer. With no message to show, the view uses
    // its own text for a failed approval.
    h.transport.fail(h.transport.requests().size() - 1, "");
    h.settle();
    EXPECT_EQ(h.text("review-error"), "Freigeben fehlgeschlagen");
    EXPECT_EQ(inCard("s1", "review-approve").size(), 1u);  // it stays in the list

    // A failed reload keeps the list shown before.
    h.click("review-list", "approve", "s1");
    h.respond("POST", "/admin/submissions/s1/approve", 200, "{}");
    // An entirely empty body gives a text with the status, "Fehler 502". That differs from a JSON
    // body with an empty message, which leads to the text of the action.
    h.respond("GET", "/admin/submissions", 502, "");
    EXPECT_EQ(h.text("review-error"), "Fehler 502");
    EXPECT_EQ(h.text("review-count"), "1");
    EXPECT_TRUE(buttonsEnabled("s1"));
}

TEST_F(ReviewQueueFixture, RejectionAsksForAReasonAndSendsItAsTyped) {
    open();
    answerList(json::array({submission("s1", "NEW_TITLE", nullptr)}));

    // Two prompts in a row: the first is cancelled, the second confirmed without text. Neither
    // counts as a reason, so the list load stays the sole request.
    h.page.promptAnswers = {std::nullopt, std::string()};
    h.click("review-list", "reject", "s1");
    h.click("review-list", "reject", "s1");
    EXPECT_EQ(h.page.promptTexts, (Texts{"Begründung für die Ablehnung:", "Begründung für die Ablehnung:"}));
    EXPECT_EQ(h.transport.requests().size(), 1u);
    EXPECT_TRUE(buttonsEnabled("s1"));

    // Outer blanks, quotes and markup check that the note is neither trimmed nor altered on its
    // way through JSON.
    const std::string note = "  Doppelt: <b>\"schon da\"</b> ";
    h.page.promptAnswers = {note};
    h.click("review-list", "reject", "s1");
    EXPECT_EQ(h.lastPath(), "/admin/submissions/s1/reject");
    EXPECT_EQ(lastJsonBody(), (json{{"note", note}}));
    EXPECT_TRUE(buttonsDisabled("s1"));
    h.respond("POST", "/admin/submissions/s1/reject", 500, R"({"message":""})");
    EXPECT_EQ(h.text("review-error"), "Ablehnen fehlgeschlagen");
    EXPECT_TRUE(buttonsEnabled("s1"));
    EXPECT_EQ(listLoads(), 1u);

    h.page.promptAnswers = {std::nullopt};  // a cancelled prompt changes nothing, not even the error
    h.click("review-list", "reject", "s1");
    EXPECT_EQ(h.text("review-error"), "Ablehnen fehlgeschlagen");

    h.page.promptAnswers = {std::string("Spam")};
    h.click("review-list", "reject", "s1");
    // The old error goes away once a reason was given and the rejection starts, in contrast to the
    // cancelled prompt before.
    EXPECT_FALSE(h.has("review-error"));
    h.respond("POST", "/admin/submissions/s1/reject", 403, R"({"message":"Nur für Moderatoren"})");
    EXPECT_EQ(h.text("review-error"), "Nur für Moderatoren");

    h.page.promptAnswers = {std::string("Spam")};
    h.click("review-list", "reject", "s1");
    h.respond("POST", "/admin/submissions/s1/reject", 200, "{}");
    EXPECT_EQ(listLoads(), 2u);
    answerList(json::array());
    EXPECT_EQ(h.text("review-empty"), "Alles erledigt - keine offenen Einreichungen. 🎉");
}

TEST_F(ReviewQueueFixture, OnlyTheLatestLoadsListAndTitlesLand) {
    open();
    answerList(json::array({submission("s1", "ANNOUNCEMENT", "t1"), submission("s2", "NEW_TITLE", nullptr)}));
    // Two decisions reload twice while the first load's lookup is still out.
    h.click("review-list", "approve", "s2");
    // The reload begins only with this answer, so each of the two decisions has to be answered
    // before the next load goes out: three in all with the first.
    h.respond("POST", "/admin/submissions/s2/approve", 200, "{}");
    h.click("review-list", "approve", "s1");
    h.respond("POST", "/admin/submissions/s1/approve", 200, "{}");
    ASSERT_EQ(listLoads(), 3u);

    answerList(json::array({submission("s9", "NEW_TITLE", nullptr)}));  // the answer to the middle load
    EXPECT_EQ(h.text("review-count"), "2");  // the middle load was overtaken: still the first list
    // t1 is asked for again although its first lookup is still open, because that lookup belongs
    // to a load that has been overtaken.
    answerList(json::array({submission("s1", "ANNOUNCEMENT", "t1")}));
    ASSERT_EQ(h.transport.countOf("GET", "/media/t1"), 2u);

    // Both lookups have the same path, so only the load they belong to tells them apart. Taking
    // this older answer would show an outdated name and end the wait too early.
    answerTitle("t1", titleAnswer("t1", "Von früher"));  // the first load's lookup
    EXPECT_EQ(name("s1"), "…");
    answerTitle("t1", titleAnswer("t1", "Aktuell"));
    EXPECT_EQ(name("s1"), "Aktuell");
    EXPECT_FALSE(h.has("review-card-s9"));
}

}
}
