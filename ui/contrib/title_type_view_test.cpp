/*
 * Drives the title type page through a harness that records outgoing requests and lets a test
 * answer them by hand, so the states between request and answer can be checked. Two plain tests
 * call the classification rules directly on hand-built records; the rest mount the view and go the
 * user's way: search, pick a hit, choose type and format, then save or delete. The fixture's
 * helpers build on one another, select() on showResults() and that on submit(), and they need a
 * mounted view, so open() comes first. The harness lives through one test, and its request log and
 * recorded questions run on across remounts.
 */
#include "ui/contrib/title_type_view.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ui/core/view_harness.h"
#include "ui/kit/html.h"

namespace kavrel {
namespace {

using nlohmann::json;
using Texts = std::vector<std::string>;

// A full title record as GET /media/{id} answers it; `format` null leaves animeFormat out.
json titleAnswer(const std::string& id, const std::string& type, json format, int seasons,
    const std::string& germanTitle = "") {
    // The English title is present in each record but differs from the original one, so a test can
    // tell which of the two the page falls back to when there is no German title.
    json title = {{"id", id}, {"type", type}, {"originalTitle", "Original " + id},
        {"translations", json::array({{{"language", "en"}, {"title", "English " + id}}})}, {"seasons", json::array()}};
    if (!germanTitle.empty())
        title["translations"].push_back({{"language", "de"}, {"title", germanTitle}});
    // Leaving the key out differs from storing "SERIES": the page has to supply that default
    // itself for an anime without a format.
    if (!format.is_null())
        title["animeFormat"] = format;
    // Numbers run from 1, so 3 gives seasons 1, 2 and 3, while 0 leaves the array empty but
    // present.
    for (int number = 1; number <= seasons; ++number)
        title["seasons"].push_back({{"number", number}, {"episodeCount", 12}});
    return title;
}

// Builds the record without going through JSON, for the rules that need neither a view nor a
// transport. A format of std::nullopt stands for a title stored without one.
MediaTitle record(const std::string& type, std::optional<std::string> format, int seasons) {
    MediaTitle title;
    title.id = "t";
    title.type = type;
    title.animeFormat = std::move(format);
    for (int number = 1; number <= seasons; ++number)
        title.seasons.push_back({number, 12});
    return title;
}

// Spells the warning out instead of taking it from the catalogue, so a changed wording shows up as
// a failing test. The number is the count of seasons the title has before the change.
std::string seasonQuestion(int seasons) {
    return "Dieser Titel hat aktuell " + std::to_string(seasons) +
        " Staffel(n). Durch diese Änderung werden alle Staffeln und Folgen unwiderruflich gelöscht. Fortfahren?";
}

struct TitleTypeFixture : ::testing::Test {
    ViewHarness h;

    // Also serves to start over: mounting again puts a fresh view in place of the old one, while
    // requests still open in the transport stay there and can be answered later.
    void open() { h.mount<TitleTypeView>(h.context); }
    void submit(const std::string& text) {
        kit::Event form;
        form.form = {{"q", text}};
        h.event("title-search-form", "search", form);
    }
    // The text goes into the expected path as it is, so it must be one that needs no encoding; a
    // space, for example, would be sent as "+". A failed ASSERT here leaves only this helper, not
    // the calling test.
    void showResults(const json& items, const std::string& text = "fr") {
        submit(text);
        ASSERT_TRUE(h.respond("GET", "/media/search?q=" + text, 200, json{{"items", items}, {"total", items.size()}}.dump()));
    }
    // Searches, picks `title` from the list and answers its record.
    void select(const json& title) {
        // The same JSON serves as the search hit and as the full record, so the id that is clicked
        // is the one whose path is answered next.
        const std::string id = title["id"];
        showResults(json::array({title}));
        h.click("title-type-results", "selectTitle", id);
        ASSERT_TRUE(h.respond("GET", "/media/" + id, 200, title.dump()));
        ASSERT_TRUE(h.has("title-type-panel"));
    }
    void chooseType(const std::string& type) { h.click("title-type-choice", "chooseType", type); }
    void chooseFormat(const std::string& format) { h.click("title-format-choice", "chooseFormat", format); }
    // Gives the labels of the marked buttons, not the values sent: for the type SERIES that is
    // "Serie". A row that is not on the page gives an empty list, and two marked buttons would
    // give two entries, so comparing with one label also proves that only one is marked.
    Texts selected(const std::string& rowId) const {
        Texts values;
        if (const kit::Node* row = h.find(rowId)) {
            for (const kit::Node& choice : row->children()) {
                if (*choice.attribute("class") == "filter-pill selected")
                    values.push_back(h.text(choice));
            }
        }
        return values;
    }
    // Counts from the start of the test. To show that a click sent nothing, take the number before
    // it and compare afterwards.
    std::size_t sentCount() const { return h.transport.requests().size(); }
};

// A question is due only if the title has seasons now and the new classification has none. Both
// halves are needed: an anime film without seasons may become a special unasked, and a series with
// 2 seasons may become an anime in the format "SERIES" unasked.
TEST(TitleTypeRules, TheQuestionBeforeAChangeThatDeletesSeasons) {
    struct Case {
        MediaTitle title;
        std::string type;
        std::string format;
        std::optional<std::string> question;
    };
    // The second row passes the format "MOVIE" with the type "SERIES" and expects no question,
    // because the format counts only for anime. The fourth has an anime without a stored format
    // and 3 seasons, which "AMV" would delete.
    const std::vector<Case> cases{
        {record("SERIES", std::nullopt, 2), "MOVIE", "SERIES", seasonQuestion(2)},
        {record("SERIES", std::nullopt, 2), "SERIES", "MOVIE", std::nullopt},
        {record("SERIES", std::nullopt, 2), "ANIME", "SERIES", std::nullopt},
        {record("ANIME", std::nullopt, 3), "ANIME", "AMV", seasonQuestion(3)},
        {record("ANIME", "SERIES", 1), "ANIME", "MOVIE", seasonQuestion(1)},
        {record("ANIME", "SERIES", 1), "ANIME", "SPECIAL", seasonQuestion(1)},
        {record("ANIME", "MOVIE", 0), "ANIME", "SPECIAL", std::nullopt},
        {record("SERIES", std::nullopt, 0), "MOVIE", "SERIES", std::nullopt},
        {record("MOVIE", std::nullopt, 0), "ANIME", "AMV", std::nullopt},
    };
    // The table runs to its end even when a row fails; the streamed text, such as "SERIES 2 ->
    // MOVIE/SERIES", tells which row it was.
    for (const auto& c : cases)
        EXPECT_EQ(seasonLossQuestion(c.title, c.type, c.format, LanguageContext{}), c.question)
            << c.title.type << " " << c.title.seasons.size() << " -> " << c.type << "/" << c.format;
}

TEST(TitleTypeRules, CurrentClassification) {
    // A default LanguageContext gives the German texts, which the expected strings rely on.
    const LanguageContext language;
    // No format is stored here, yet the line names "SERIES", the default for anime.
    EXPECT_EQ(currentClassification(record("ANIME", std::nullopt, 3), language),
        "Aktuell: ANIME · Format: SERIES · 3 Staffel(n)");
    EXPECT_EQ(currentClassification(record("ANIME", "AMV", 0), language),
        "Aktuell: ANIME · Format: AMV · 0 Staffel(n)");
    EXPECT_EQ(currentClassification(record("SERIES", std::nullopt, 2), language), "Aktuell: SERIES · 2 Staffel(n)");
    // The record does carry a format, but the type is not anime, so the line leaves it out.
    EXPECT_EQ(currentClassification(record("MOVIE", "MOVIE", 0), language), "Aktuell: MOVIE · 0 Staffel(n)");
}

TEST_F(TitleTypeFixture, SearchNeedsTwoCharactersAndListsTheHits) {
    open();
    EXPECT_EQ(h.text("title-type-title"), "Titel-Typ ändern");
    EXPECT_EQ(h.text("title-type-intro"), "Ändert nachträglich, ob ein bereits bestehender Titel als Anime, Serie oder "
                                          "Film klassifiziert ist - und bei Anime zusätzlich das Format "
                                          "(Serie/Film/Special/AMV).");
    EXPECT_EQ(h.attribute("title-search-input", "placeholder"), "Titel suchen...");
    EXPECT_TRUE(h.transport.requests().empty());

    // Length is measured after trimming, and trimming covers Unicode spaces too: the third text is
    // one letter between an ideographic space and a no-break space. Three characters are typed
    // there, one counts, and no request goes out.
    submit("f");
    submit("  f ");
    submit("\u3000f\u00a0");
    EXPECT_TRUE(h.transport.requests().empty());
    // A space inside the text is kept and reaches the query as "+".
    submit("fr ieren");
    ASSERT_EQ(sentCount(), 1u);
    EXPECT_EQ(h.lastPath(), "/media/search?q=fr+ieren");
    // The harness starts signed in, as the "Bearer A1" of the save test shows, so the absent
    // header means that the search itself goes out without a token.
    EXPECT_EQ(headerValue(h.transport.requests().back().headers, "Authorization"), std::nullopt);
    EXPECT_EQ(h.text("title-search-submit"), "Sucht...");
    EXPECT_TRUE(h.disabled("title-search-submit"));
    ASSERT_TRUE(h.respond("GET", "/media/search?q=fr+ieren", 200, R"({"items":[],"total":0})"));
    EXPECT_EQ(h.text("title-type-empty"), "Keine Treffer.");
    EXPECT_EQ(h.text("title-search-submit"), "Suchen");

    // A title is foreign text and has to be rendered as text. The list shows it literally, while
    // the HTML made from the same nodes must not contain an opening "<img".
    const std::string hostile = "<img src=x onerror=alert(1)>";
    showResults(json::array({titleAnswer("t1", "ANIME", nullptr, 0, "Frieren - Nach dem Ende"),
        titleAnswer("t2", "SERIES", nullptr, 0), titleAnswer("t3", "MOVIE", nullptr, 0, hostile)}));
    EXPECT_FALSE(h.has("title-type-empty"));
    Texts shown;
    for (const kit::Node* hit : h.tests("title-result"))
        shown.push_back(h.text(*hit));
    // The first name is the German title, or the original one where there is none: t2 reads
    // "Original t2" twice and its English title is not used.
    EXPECT_EQ(shown, (Texts{"Frieren - Nach dem Ende (Original t1)", "Original t2 (Original t2)", hostile + " (Original t3)"}));
    EXPECT_EQ(kit::toHtml(*h.find("title-type-results")).find("<img"), std::string::npos);
}

TEST_F(TitleTypeFixture, AFailedSearchShowsItsMessageOrTheFallback) {
    open();
    struct Case {
        int status;
        std::string body;
        std::string message;
    };
    // Three ways to fail: the server's message is shown as it is, an empty message gives way to
    // the fallback, and a 200 whose body is an array instead of an object counts as an invalid
    // answer. All rounds use the same view, so a failure must also leave the form ready for the
    // next search.
    for (const auto& c : std::vector<Case>{{500, R"({"message":"Datenbank weg"})", "Datenbank weg"},
             {400, R"({"message":""})", "Suche fehlgeschlagen"}, {200, "[]", "Ungültige Antwort des Servers"}}) {
        submit("xy");
        ASSERT_TRUE(h.respond("GET", "/media/search?q=xy", c.status, c.body));
        EXPECT_EQ(h.text("title-type-error"), c.message);
        EXPECT_EQ(h.text("title-search-submit"), "Suchen");
    }
}

TEST_F(TitleTypeFixture, SelectingShowsThePanelWithTheStoredClassificationPreselected) {
    open();
    select(titleAnswer("t1", "ANIME", nullptr, 3, "Frieren"));
    // Picking a hit reads the title again by its id; the panel is filled from that answer, not
    // from the list entry.
    EXPECT_EQ(h.lastPath(), "/media/t1");
    EXPECT_FALSE(h.has("title-type-results"));
    EXPECT_EQ(h.text("title-type-name"), "Frieren");
    EXPECT_EQ(h.text("title-type-other"), "✕ Anderen Titel wählen");
    EXPECT_EQ(h.text("title-type-current"), "Aktuell: ANIME · Format: SERIES · 3 Staffel(n)");
    EXPECT_EQ(selected("title-type-choice"), Texts{"Anime"});
    // The record has no format, so the button of the default "SERIES" is the one marked.
    EXPECT_EQ(selected("title-format-choice"), Texts{"Serie (mit Staffeln)"});
    EXPECT_EQ(h.text("title-type-save"), "Speichern");
    EXPECT_EQ(h.text("title-type-delete"), "🗑️ Titel löschen");

    Texts types;
    for (const kit::Node& choice : h.find("title-type-choice")->children())
        types.push_back(h.text(choice));
    EXPECT_EQ(types, (Texts{"Anime", "Serie", "Film"}));
    Texts formats;
    for (const kit::Node& choice : h.find("title-format-choice")->children())
        formats.push_back(h.text(choice));
    EXPECT_EQ(formats, (Texts{"Serie (mit Staffeln)", "Film", "Special", "AMV"}));

    // The format is offered only for anime and is kept while another type is chosen.
    chooseFormat("MOVIE");
    chooseType("SERIES");
    EXPECT_EQ(selected("title-type-choice"), Texts{"Serie"});
    EXPECT_FALSE(h.has("title-format-choice"));
    chooseType("ANIME");
    EXPECT_EQ(selected("title-format-choice"), Texts{"Film"});

    // Choosing another title forgets the panel and the list, not the search text.
    h.click("title-type-other", "forgetTitle");
    EXPECT_FALSE(h.has("title-type-panel"));
    EXPECT_FALSE(h.has("title-type-results"));
    // Forgetting puts the results back to "none loaded", which is not the same as a search with no
    // hits; only the latter shows the note.
    EXPECT_FALSE(h.has("title-type-empty"));
    EXPECT_EQ(*h.find("title-search-input")->property("value"), "fr");
}

TEST_F(TitleTypeFixture, AFailedSelectionKeepsTheList) {
    open();
    showResults(json::array({titleAnswer("t1", "SERIES", nullptr, 1), titleAnswer("t2", "MOVIE", nullptr, 0)}));
    struct Case {
        int status;
        std::string body;
        std::string message;
    };
    // The last case answers 200 but without an id, and a record without one is rejected as invalid
    // instead of opening a panel.
    for (const auto& c : std::vector<Case>{{404, R"({"message":"Titel nicht gefunden"})", "Titel nicht gefunden"},
             {500, R"({"message":""})", "Titel konnte nicht geladen werden"},
             {200, R"({"type":"MOVIE"})", "Ungültige Antwort des Servers"}}) {
        // Clicking the same hit in each round works only because the list survives the failure
        // before it.
        h.click("title-type-results", "selectTitle", "t2");
        ASSERT_TRUE(h.respond("GET", "/media/t2", c.status, c.body));
        EXPECT_EQ(h.text("title-type-error"), c.message);
        EXPECT_FALSE(h.has("title-type-panel"));
        EXPECT_EQ(h.tests("title-result").size(), 2u);
    }
}

TEST_F(TitleTypeFixture, SaveSendsTheTypeAndOnlyForAnimeTheFormatAndAsksOnlyWhenSeasonsGo) {
    struct Case {
        json title;
        Texts clicks;  // "type:X" or "format:X", in order
        json body;
        std::optional<std::string> question;
    };
    // The question depends on what is lost, not on whether the type changes. The anime with 3
    // seasons becomes a series unasked, since both have seasons, while the last case ends on
    // "MOVIE" and is asked about its 1 season although the AMV click came first.
    const std::vector<Case> cases{
        {titleAnswer("t1", "SERIES", nullptr, 2), {"type:MOVIE"}, {{"type", "MOVIE"}}, seasonQuestion(2)},
        {titleAnswer("t1", "MOVIE", nullptr, 0), {"type:ANIME", "format:AMV"}, {{"type", "ANIME"}, {"animeFormat", "AMV"}},
            std::nullopt},
        {titleAnswer("t1", "ANIME", nullptr, 0), {"format:SPECIAL"}, {{"type", "ANIME"}, {"animeFormat", "SPECIAL"}},
            std::nullopt},
        {titleAnswer("t1", "ANIME", "MOVIE", 3), {"type:SERIES"}, {{"type", "SERIES"}}, std::nullopt},
        {titleAnswer("t1", "SERIES", nullptr, 4), {"type:ANIME"}, {{"type", "ANIME"}, {"animeFormat", "SERIES"}},
            std::nullopt},
        {titleAnswer("t1", "ANIME", "MOVIE", 2), {"format:SERIES"}, {{"type", "ANIME"}, {"animeFormat", "SERIES"}},
            std::nullopt},
        // Nothing changed: saving is allowed all the same.
        {titleAnswer("t1", "SERIES", nullptr, 1), {}, {{"type", "SERIES"}}, std::nullopt},
        // A format chosen before leaving anime is not sent.
        {titleAnswer("t1", "ANIME", nullptr, 1), {"format:AMV", "type:MOVIE"}, {{"type", "MOVIE"}}, seasonQuestion(1)},
    };
    for (const auto& c : cases) {
        // The harness keeps recorded questions over the rounds, so they are emptied before each
        // one; the remount in the next step does the same for the view's choices.
        h.page.confirmTexts.clear();
        open();
        select(c.title);
        for (const auto& click : c.clicks) {
            if (click.starts_with("type:"))
                chooseType(click.substr(5));
            else
                chooseFormat(click.substr(7));
        }
        h.click("title-type-save", "save");
        // No answer is queued, and the harness then agrees to the question, which is why the PATCH
        // below goes out in the cases with a warning too.
        EXPECT_EQ(h.page.confirmTexts, c.question ? Texts{*c.question} : Texts{}) << c.body.dump();
        const auto& sent = h.transport.requests().back();
        EXPECT_EQ(sent.method, "PATCH");
        EXPECT_EQ(h.lastPath(), "/media/t1/type");
        EXPECT_EQ(json::parse(h.lastBody()), c.body);
        EXPECT_EQ(headerValue(sent.headers, "Authorization"), "Bearer A1");
        // Both the change and the reread are answered, so that no request for /media/t1 is still
        // open when the next round asks for the same path.
        ASSERT_TRUE(h.respond("PATCH", "/media/t1/type", 200, "{}"));
        ASSERT_TRUE(h.respond("GET", "/media/t1", 200, c.title.dump()));
    }
}

TEST_F(TitleTypeFixture, ASavedChangeReadsTheTitleAgainAndKeepsTheChoices) {
    open();
    select(titleAnswer("t1", "SERIES", nullptr, 2, "Dark"));
    chooseType("MOVIE");

    // Queues a single "no". It is used up by the first question, so the second click on save is
    // agreed to and sends.
    h.page.confirmAnswers.push_back(false);
    const auto before = sentCount();
    h.click("title-type-save", "save");
    EXPECT_EQ(h.page.confirmTexts, Texts{seasonQuestion(2)});
    EXPECT_EQ(sentCount(), before);
    // A declined question must not leave the page in its busy state.
    EXPECT_FALSE(h.disabled("title-type-save"));

    h.click("title-type-save", "save");
    EXPECT_EQ(h.text("title-type-save"), "Speichert...");
    EXPECT_TRUE(h.disabled("title-type-save"));
    EXPECT_TRUE(h.disabled("title-type-delete"));
    h.click("title-type-save", "save");  // a second click while saving sends nothing more
    h.click("title-type-delete", "remove");
    EXPECT_EQ(h.transport.countOf("PATCH", "/media/t1/type"), 1u);
    EXPECT_EQ(h.transport.countOf("DELETE", "/media/t1"), 0u);

    ASSERT_TRUE(h.respond("PATCH", "/media/t1/type", 200, "{}"));
    EXPECT_EQ(h.text("title-type-success"), "Typ erfolgreich geändert.");
    EXPECT_TRUE(h.disabled("title-type-save"));  // until the title is read again
    // The line below the name comes from this answer: it moves from 2 seasons to "MOVIE · 0
    // Staffel(n)" only now, not when the PATCH succeeds.
    ASSERT_TRUE(h.respond("GET", "/media/t1", 200, titleAnswer("t1", "MOVIE", nullptr, 0, "Dark").dump()));
    EXPECT_EQ(h.text("title-type-current"), "Aktuell: MOVIE · 0 Staffel(n)");
    EXPECT_EQ(selected("title-type-choice"), Texts{"Film"});
    EXPECT_EQ(h.text("title-type-save"), "Speichern");
    EXPECT_FALSE(h.disabled("title-type-save"));
    EXPECT_FALSE(h.has("title-type-error"));
    EXPECT_EQ(h.text("title-type-success"), "Typ erfolgreich geändert.");

    // Now without seasons nothing is asked; the choices made before the reread are what is sent.
    chooseType("ANIME");
    chooseFormat("AMV");
    // Drops the questions asked for the first change, so that the list stays empty only if this
    // save asks nothing.
    h.page.confirmTexts.clear();
    h.click("title-type-save", "save");
    EXPECT_TRUE(h.page.confirmTexts.empty());
    EXPECT_FALSE(h.has("title-type-success"));  // cleared when the next save starts
    EXPECT_EQ(json::parse(h.lastBody()), (json{{"type", "ANIME"}, {"animeFormat", "AMV"}}));
}

TEST_F(TitleTypeFixture, FailuresOfTheChangeAndOfTheRereadShowTheirMessages) {
    open();
    select(titleAnswer("t1", "ANIME", nullptr, 3, "Frieren"));
    // Anime to series keeps the 3 seasons, so none of the saves in this test stops at a question.
    chooseType("SERIES");
    struct Case {
        int status;
        std::string body;
        std::string message;
    };
    // An empty message and an empty body are told apart: the first gives the fallback of the save,
    // the second a text made from the status, "Fehler 500".
    for (const auto& c : std::vector<Case>{{403, R"({"message":"Nur für Moderatoren"})", "Nur für Moderatoren"},
             {500, R"({"message":""})", "Speichern fehlgeschlagen"}, {500, "", "Fehler 500"}}) {
        h.click("title-type-save", "save");
        ASSERT_TRUE(h.respond("PATCH", "/media/t1/type", c.status, c.body));
        EXPECT_EQ(h.text("title-type-error"), c.message);
        EXPECT_FALSE(h.has("title-type-success"));
        EXPECT_FALSE(h.disabled("title-type-save"));
        // The one GET is that of the selection.
        EXPECT_EQ(h.transport.countOf("GET", "/media/t1"), 1u);  // no reread after a refusal
    }

    // The change went through but the title cannot be read back: both boxes, the title as it was.
    h.click("title-type-save", "save");
    EXPECT_FALSE(h.has("title-type-error"));
    ASSERT_TRUE(h.respond("PATCH", "/media/t1/type", 200, "{}"));
    ASSERT_TRUE(h.respond("GET", "/media/t1", 503, R"({"message":""})"));
    EXPECT_EQ(h.text("title-type-success"), "Typ erfolgreich geändert.");
    // A failed reread shares the fallback text of the save, though the change itself succeeded.
    EXPECT_EQ(h.text("title-type-error"), "Speichern fehlgeschlagen");
    EXPECT_EQ(h.text("title-type-current"), "Aktuell: ANIME · Format: SERIES · 3 Staffel(n)");
    // The choice stays on "Serie" while the line above still shows the old anime record, so the
    // user can simply save again.
    EXPECT_EQ(selected("title-type-choice"), Texts{"Serie"});
    EXPECT_FALSE(h.disabled("title-type-save"));
}

TEST_F(TitleTypeFixture, DeletionAsksFirstAndThenForgetsTitleAndList) {
    open();
    // The quotes inside the name must appear unchanged in the question and in the success text,
    // within the pair of quotes those add themselves.
    const std::string name = "Angriff \"der\" Titanen";
    select(titleAnswer("t1", "ANIME", nullptr, 4, name));
    const std::string question = "\"" + name + "\" wirklich unwiderruflich löschen? Damit verschwindet der Titel auch aus "
                                                "ALLEN Bibliotheken der Nutzer. Das kann nicht rückgängig gemacht werden.";

    h.page.confirmAnswers.push_back(false);
    const auto before = sentCount();
    h.click("title-type-delete", "remove");
    EXPECT_EQ(h.page.confirmTexts, Texts{question});
    EXPECT_EQ(sentCount(), before);

    // A refused deletion leaves the title selected.
    h.click("title-type-delete", "remove");
    EXPECT_EQ(h.transport.requests().back().method, "DELETE");
    EXPECT_EQ(h.lastPath(), "/media/t1");
    EXPECT_EQ(headerValue(h.transport.requests().back().headers, "Authorization"), "Bearer A1");
    EXPECT_TRUE(h.disabled("title-type-delete"));
    EXPECT_TRUE(h.disabled("title-type-save"));
    ASSERT_TRUE(h.respond("DELETE", "/media/t1", 500, R"({"message":""})"));
    EXPECT_EQ(h.text("title-type-error"), "Löschen fehlgeschlagen");
    EXPECT_EQ(h.text("title-type-name"), name);
    EXPECT_FALSE(h.disabled("title-type-delete"));

    h.click("title-type-delete", "remove");
    EXPECT_FALSE(h.has("title-type-error"));
    ASSERT_TRUE(h.respond("DELETE", "/media/t1", 200, "{}"));
    // The panel is gone by now, so the name has to be kept apart from the selected title for this
    // message.
    EXPECT_EQ(h.text("title-type-success"), "\"" + name + "\" wurde gelöscht.");
    EXPECT_FALSE(h.has("title-type-panel"));
    EXPECT_FALSE(h.has("title-type-results"));
    EXPECT_FALSE(h.has("title-type-empty"));
}

TEST_F(TitleTypeFixture, WithoutAnAccessTokenSaveAndDeleteAskAndSendNothing) {
    open();
    select(titleAnswer("t1", "SERIES", nullptr, 2));
    chooseType("MOVIE");
    // The token goes while the panel is open. With "MOVIE" chosen for a title with 2 seasons, a
    // save would normally ask first; no question here proves that the token is checked before
    // asking.
    h.session.clear();
    const auto before = sentCount();
    h.click("title-type-save", "save");
    h.click("title-type-delete", "remove");
    EXPECT_TRUE(h.page.confirmTexts.empty());
    EXPECT_EQ(sentCount(), before);
    EXPECT_EQ(h.text("title-type-save"), "Speichern");

    // Finding and reading titles needs no token.
    h.click("title-type-other", "forgetTitle");
    showResults(json::array({titleAnswer("t2", "MOVIE", nullptr, 0)}));
    EXPECT_EQ(h.tests("title-result").size(), 1u);
}

TEST_F(TitleTypeFixture, LateAnswersDoNotLandOnAnotherTitle) {
    open();
    showResults(json::array({titleAnswer("t1", "SERIES", nullptr, 1, "Eins"), titleAnswer("t2", "MOVIE", nullptr, 0, "Zwei")}));
    // Of two overlapping selections the one made last is shown, whatever order the answers take.
    h.click("title-type-results", "selectTitle", "t1");
    // Both reads are open at this point. The answer for t2 comes first and is shown; the one for
    // t1 comes after it and must be dropped, although it is the latest to arrive.
    h.click("title-type-results", "selectTitle", "t2");
    ASSERT_TRUE(h.respond("GET", "/media/t2", 200, titleAnswer("t2", "MOVIE", nullptr, 0, "Zwei").dump()));
    ASSERT_TRUE(h.respond("GET", "/media/t1", 200, titleAnswer("t1", "SERIES", nullptr, 1, "Eins").dump()));
    EXPECT_EQ(h.text("title-type-name"), "Zwei");
    EXPECT_EQ(selected("title-type-choice"), Texts{"Film"});

    // The panel is left while a change runs: the change's reread does not bring it back or replace another title.
    h.click("title-type-save", "save");
    // The PATCH for t2 stays open while the panel is left and t1 is opened in its place.
    h.click("title-type-other", "forgetTitle");
    showResults(json::array({titleAnswer("t1", "SERIES", nullptr, 1, "Eins")}), "ei");
    h.click("title-type-results", "selectTitle", "t1");
    ASSERT_TRUE(h.respond("GET", "/media/t1", 200, titleAnswer("t1", "SERIES", nullptr, 1, "Eins").dump()));
    ASSERT_TRUE(h.respond("PATCH", "/media/t2/type", 200, "{}"));
    // Still the one read from selecting t2: a change whose title is no longer in the panel
    // triggers no reread. Its success mark is shown all the same, and the buttons are released for
    // t1.
    EXPECT_EQ(h.transport.countOf("GET", "/media/t2"), 1u);
    EXPECT_EQ(h.text("title-type-name"), "Eins");
    EXPECT_EQ(h.text("title-type-success"), "Typ erfolgreich geändert.");
    EXPECT_FALSE(h.disabled("title-type-save"));

    // A deletion that ends while another title is shown leaves that title.
    h.click("title-type-delete", "remove");
    // The deletion of "Eins" is still open here and is answered only once "Zwei" is in the panel.
    // Its success must name the deleted title and must not close the panel.
    h.click("title-type-other", "forgetTitle");
    showResults(json::array({titleAnswer("t2", "MOVIE", nullptr, 0, "Zwei")}), "zw");
    h.click("title-type-results", "selectTitle", "t2");
    ASSERT_TRUE(h.respond("GET", "/media/t2", 200, titleAnswer("t2", "MOVIE", nullptr, 0, "Zwei").dump()));
    ASSERT_TRUE(h.respond("DELETE", "/media/t1", 200, "{}"));
    EXPECT_EQ(h.text("title-type-success"), "\"Eins\" wurde gelöscht.");
    EXPECT_EQ(h.text("title-type-name"), "Zwei");

    // Answers after the view is gone are dropped.
    h.click("title-type-save", "save");
    // Replaces the view while its PATCH is open. The transport still accepts the answer, but
    // neither a success mark nor a further read of t2 may follow; the two counted below are its
    // two selections.
    h.mount<TitleTypeView>(h.context);
    ASSERT_TRUE(h.respond("PATCH", "/media/t2/type", 200, "{}"));
    EXPECT_FALSE(h.has("title-type-success"));
    EXPECT_EQ(h.transport.countOf("GET", "/media/t2"), 2u);
}

}
}
