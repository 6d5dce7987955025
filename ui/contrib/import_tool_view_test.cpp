/*
 * Drives the import tool through a view harness, from choosing a source through the search to the
 * hand-over of a prefilled submission draft. An import runs in up to three steps: the detail is
 * fetched, its cover address (if it has one) is posted for copying, and the finished draft goes to
 * the callback, where the fixture collects it. The tests answer requests by hand, so they can make
 * answers arrive late, out of order or after the view has gone. A view must be opened before it
 * can be searched, and hits must be shown before one can be imported. Two plain tests check the
 * key, info line and image address helpers without a view.
 */
#include "ui/contrib/import_tool_view.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ui/core/view_harness.h"
#include "ui/kit/html.h"

namespace kavrel {
namespace {

using nlohmann::json;

// The second hit has neither cover nor episode count, so its row has to fall back to a letter and
// to the shorter line "TV · 1998".
constexpr const char* kAniListHits = R"([
    {"anilistId":21,"title":"One Piece","originalTitle":"ワンピース","coverImageUrl":"https://img.anilist.test/21.jpg",
     "releaseYear":1999,"format":"TV","episodes":1100},
    {"anilistId":5,"title":"Bebop","originalTitle":"Cowboy Bebop","releaseYear":1998,"format":"TV"}])";

// Holds both record kinds in one list, so the tests can tell a hit's own kind from the source that
// was searched. The movie gets the key "tmdb-movie-603".
constexpr const char* kTmdbHits = R"([
    {"tmdbType":"movie","externalId":603,"title":"Matrix","originalTitle":"The Matrix","releaseYear":1999},
    {"tmdbType":"tv","externalId":1399,"title":"Game of Thrones","originalTitle":"Game of Thrones"}])";

// A detail as the service converts it; the members a draft from outside must never carry are there on purpose.
constexpr const char* kAniListDetail = R"({"type":"ANIME","originalTitle":"ワンピース","language":"de",
    "title":"One Piece","description":"Piraten suchen einen Schatz.","releaseYear":1999,"studio":"Toei",
    "genres":["action","adventure"],"seasons":[{"number":1,"episodeCount":61},{"number":2,"episodeCount":16}],
    "coverImageUrl":"https://img.anilist.test/21-large.jpg",
    "animeFormat":"MOVIE","targetMediaTitleId":"t9","isAnonymous":true})";

// Has no coverImageUrl, so an import answered with it goes from the detail straight to the
// hand-over. It still carries animeFormat and targetMediaTitleId, which the draft has to drop.
constexpr const char* kMovieDetail = R"({"type":"MOVIE","originalTitle":"The Matrix","language":"de",
    "title":"Matrix","description":"Ein Hacker erwacht.","releaseYear":1999,"studio":"Warner Bros.",
    "genres":["sci_fi"],"seasons":[],"animeFormat":"MOVIE","targetMediaTitleId":"t9"})";

// The root's stand-in for the wizard: mounting it destroys the import tool, as switching pages does.
struct WizardStandIn final : kit::View {
    kit::Node render() override { return kit::div().id("wizard"); }
};

// Keeps the drafts the tool hands over, in order of arrival. The callback reads the members when
// it runs, so a test may set destroyOnImport before or after open().
struct ImportToolFixture : ::testing::Test {
    ViewHarness h;
    std::vector<SubmissionData> handedOver;
    bool destroyOnImport = false;

    void open() {
        h.mount<ImportToolView>(h.context, [this](const SubmissionData& data) {
            // The draft is copied before the mount below: the reference may point into the view
            // that the mount destroys.
            handedOver.push_back(data);
            if (destroyOnImport)
                h.runtime.mount<WizardStandIn>();
        });
    }
    // Sends the text as the submitted form value, so a search needs no typing in the field first.
    // Tests that look at the field's own content use h.input as well.
    void submit(const std::string& text) {
        kit::Event form;
        form.form = {{"query", text}};
        h.event("import-form", "search", form);
    }
    void chooseSource(const std::string& value) { h.click("import-sources", "chooseSource", value); }
    void importHit(const std::string& key) { h.click("import-results", "importHit", key); }
    // Opens the tool, searches `source` and shows `hits`.
    void showHits(const std::string& source, const std::string& hits) {
        // A failed assertion in this helper leaves the helper alone, not the calling test, which
        // then runs on without hits.
        open();
        chooseSource(source);
        submit("naruto");
        ASSERT_EQ(h.transport.pendingCount(), 1u);
        // Answered requests stay in the list, so the newest one is at size() - 1, whatever was
        // sent before.
        h.transport.respond(h.transport.requests().size() - 1, 200, hits);
        h.settle();
    }
    // Counts answered requests too, unlike pendingCount(). An unchanged value therefore proves
    // that a step sent nothing.
    std::size_t sent() const { return h.transport.requests().size(); }
    std::string typedText() {
        const std::string* value = h.find("import-query")->property("value");
        return value ? *value : "<none>";
    }
};

// Before a search there are neither results nor the note about no hits: "not searched yet" is a
// state of its own, and opening the tool sends no request.
TEST_F(ImportToolFixture, OpensOnAniListWithTheFieldFocusedAndNoResults) {
    open();
    EXPECT_EQ(h.text("import-title"), "Import-Werkzeug");
    EXPECT_EQ(h.text("import-intro"),
        "Durchsucht AniList (Anime) oder TMDB (Serien/Filme) und übernimmt Titel, Beschreibung (automatisch "
        "übersetzt), Genres und Staffeldaten vorausgefüllt in den Einreich-Assistenten. Du prüfst und ergänzt dort "
        "alles wie gewohnt, bevor du einreichst.");
    EXPECT_EQ(h.texts("import-source"), (std::vector<std::string>{"Anime (AniList)", "Serie (TMDB)", "Film (TMDB)"}));
    EXPECT_EQ(h.attribute("import-source-anilist", "class"), "filter-pill selected");
    EXPECT_EQ(h.attribute("import-source-tmdb_movie", "class"), "filter-pill");
    EXPECT_EQ(h.attribute("import-query", "placeholder"), "Anime auf AniList suchen...");
    EXPECT_EQ(h.attribute("import-query", "autofocus"), "");
    EXPECT_EQ(h.text("import-search"), "Suchen");
    EXPECT_FALSE(h.has("import-results"));
    EXPECT_FALSE(h.has("import-no-hits"));
    EXPECT_FALSE(h.has("import-error"));
    EXPECT_EQ(sent(), 0u);
}

// The blanks around " ab " reach the service as %20. Trimming serves the length check alone and
// must not change the query that is sent.
TEST_F(ImportToolFixture, EachSourceSearchesItsCatalogueWithTheTextAsTyped) {
    struct Case {
        std::string source;
        std::string placeholder;
        std::string path;
    };
    const Case cases[] = {
        {"anilist", "Anime auf AniList suchen...", "/admin/import/anilist/search?q=%20ab%20"},
        {"tmdb_series", "Serie auf TMDB suchen...", "/admin/import/tmdb/search?q=%20ab%20&type=SERIES"},
        {"tmdb_movie", "Film auf TMDB suchen...", "/admin/import/tmdb/search?q=%20ab%20&type=MOVIE"},
    };
    // One view serves all three cases, so the second and third also cover leaving a source whose
    // last search found nothing.
    open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        chooseSource(c.source);
        EXPECT_EQ(h.attribute("import-source-" + c.source, "class"), "filter-pill selected");
        EXPECT_EQ(h.attribute("import-query", "placeholder"), c.placeholder);
        submit(" ab ");
        ASSERT_EQ(h.transport.pendingCount(), 1u);
        EXPECT_EQ(h.transport.requests().back().method, "GET");
        EXPECT_EQ(h.lastPath(), c.path);
        EXPECT_EQ(headerValue(h.transport.requests().back().headers, "Authorization"), "Bearer A1");
        EXPECT_EQ(h.text("import-search"), "Sucht...");
        EXPECT_TRUE(h.disabled("import-search"));
        // An empty array is a successful answer: it brings up the note and releases the button.
        h.respond("GET", c.path, 200, "[]");
        EXPECT_EQ(h.text("import-no-hits"), "Keine Treffer gefunden.");
        EXPECT_FALSE(h.disabled("import-search"));
    }
}

// The minimum is two characters, counted after trimming. "é" takes two bytes but is one character,
// and U+3000 is a blank outside ASCII, so counting bytes or trimming ASCII blanks alone would let
// these texts through.
TEST_F(ImportToolFixture, ShortTextsAndAMissingTokenSendNothing) {
    open();
    // One character, however many bytes or blanks of any kind surround it.
    for (std::string text : {" a ", "é", "\u3000a\u3000", "   ", ""}) {
        submit(text);
        EXPECT_EQ(sent(), 0u) << text;
        EXPECT_EQ(h.text("import-search"), "Suchen");
    }
    // Two characters in four bytes are enough; each "é" is escaped as %C3%A9.
    submit("éé");
    EXPECT_EQ(sent(), 1u);
    h.respond("GET", "/admin/import/anilist/search?q=%C3%A9%C3%A9", 200, kAniListHits);

    // Without a session both a search and an import stop before sending. The count stays at 1, and
    // the two rows remain with idle buttons.
    h.session.clear();
    submit("naruto");
    importHit("anilist-21");
    EXPECT_EQ(sent(), 1u);
    EXPECT_EQ(h.texts("import-hit-button"),
        (std::vector<std::string>{"In Assistent übernehmen", "In Assistent übernehmen"}));
}

// Fills just the members that the AniList key and info line depend on; titles and cover keep their
// defaults.
ImportResult aniListResult(std::string id, std::string format, std::optional<std::int64_t> episodes,
    std::optional<std::int64_t> year) {
    ImportResult result;
    result.anilistId = std::move(id);
    result.format = std::move(format);
    result.episodes = episodes;
    result.releaseYear = year;
    return result;
}

// The TMDB counterpart takes the record kind as well, because the kind is part of both the key and
// the line.
ImportResult tmdbResult(std::string type, std::string id, std::optional<std::int64_t> year) {
    ImportResult result;
    result.tmdbType = std::move(type);
    result.externalId = std::move(id);
    result.releaseYear = year;
    return result;
}

// The line joins the parts that exist with " · ". An empty format, a missing year and an episode
// count that is missing or 0 drop out together with their separator, so "MOVIE" with 0 episodes
// and no year is just "MOVIE". A count of 1 still reads "1 Folgen".
TEST(ImportToolHit, KeyAndLineFollowTheCatalogue) {
    struct Case {
        ImportSource source;
        ImportResult result;
        std::string key;
        std::string line;
    };
    const Case cases[] = {
        {ImportSource::AniList, aniListResult("7", "TV", 12, 2023), "anilist-7", "TV · 12 Folgen · 2023"},
        {ImportSource::AniList, aniListResult("7", "TV", std::nullopt, 2023), "anilist-7", "TV · 2023"},
        {ImportSource::AniList, aniListResult("8", "MOVIE", 0, std::nullopt), "anilist-8", "MOVIE"},
        {ImportSource::AniList, aniListResult("9", "", 1, 2001), "anilist-9", "1 Folgen · 2001"},
        // The kind of record decides, not the source that was searched.
        {ImportSource::TmdbMovie, tmdbResult("tv", "1399", 2011), "tmdb-tv-1399", "Serie · 2011"},
        {ImportSource::TmdbSeries, tmdbResult("movie", "603", std::nullopt), "tmdb-movie-603", "Film"},
    };
    for (const auto& c : cases) {
        // A default LanguageContext yields the German words that the expected lines contain.
        ImportHit hit = makeImportHit(c.result, c.source, LanguageContext{});
        EXPECT_EQ(hit.key, c.key);
        EXPECT_EQ(importHitLine(hit), c.line) << c.key;
    }
}

// The scheme is compared without regard to case, and something has to follow it: "https:" alone is
// refused. Paths, addresses without a scheme and a leading blank are refused too, so the address
// is judged exactly as it came.
TEST(ImportToolHit, OnlyWebAddressesBecomeImageSources) {
    EXPECT_TRUE(isWebImageAddress("https://img.anilist.test/a.jpg"));
    EXPECT_TRUE(isWebImageAddress("HTTP://image.tmdb.test/b.jpg"));
    for (const char* address : {"javascript:alert(1)", "data:image/png;base64,AAAA", "file:///etc/passwd",
             "//img.anilist.test/a.jpg", "/uploads/covers/a.webp", " https://img.anilist.test/a.jpg", "https:"})
        EXPECT_FALSE(isWebImageAddress(address)) << address;
}

TEST_F(ImportToolFixture, RowsShowCoverTitlesAndInfoInTheServiceOrder) {
    // A title made of markup has to appear as plain text in the row.
    const std::string hostile = R"(<img src=x onerror=alert(1)>)";
    json hits = json::parse(kAniListHits);
    // A brace list of pairs with string keys becomes one JSON object, so this appends a single
    // hit. It has no year, hence "OVA · 2 Folgen", and its cover address is one that
    // isWebImageAddress refuses.
    hits.push_back({{"anilistId", 9}, {"title", hostile}, {"originalTitle", ""},
        {"coverImageUrl", "javascript:alert(1)"}, {"format", "OVA"}, {"episodes", 2}});
    showHits("anilist", hits.dump());

    std::vector<std::string> keys;
    for (const kit::Node* row : h.tests("import-hit"))
        keys.push_back(*row->attribute("data-hit-key"));
    EXPECT_EQ(keys, (std::vector<std::string>{"anilist-21", "anilist-5", "anilist-9"}));
    EXPECT_EQ(h.texts("import-hit-title"), (std::vector<std::string>{"One Piece", "Bebop", hostile}));
    EXPECT_EQ(h.texts("import-hit-original"), (std::vector<std::string>{"ワンピース", "Cowboy Bebop", ""}));
    EXPECT_EQ(h.texts("import-hit-info"),
        (std::vector<std::string>{"TV · 1100 Folgen · 1999", "TV · 1998", "OVA · 2 Folgen"}));

    // One image for three rows: the second hit has no cover and the third has a refused address.
    // Both show the first character of their title instead, "B" and "<".
    auto images = h.tests("import-cover-image");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(*images[0]->attribute("src"), "https://img.anilist.test/21.jpg");
    EXPECT_EQ(*images[0]->attribute("alt"), "One Piece");
    EXPECT_EQ(h.texts("import-cover-letter"), (std::vector<std::string>{"B", "<"}));
    // The row texts read the same whether or not the title was escaped, so the serialized HTML is
    // what shows that no tag came out of it.
    EXPECT_EQ(kit::toHtml(*h.find("import-results")).find("<img src=x"), std::string::npos);
}

// A success followed by a failure puts rows and an error on the page at once, so the switch has
// both to remove.
TEST_F(ImportToolFixture, SwitchingSourceEmptiesResultsAndErrorAndKeepsTheText) {
    open();
    h.input("import-query", "query", "naruto");
    submit("naruto");
    h.respond("GET", "/admin/import/anilist/search?q=naruto", 200, kAniListHits);
    submit("naruto");
    h.respond("GET", "/admin/import/anilist/search?q=naruto", 503, R"({"message":"AniList antwortet nicht"})");
    ASSERT_TRUE(h.has("import-results"));
    ASSERT_TRUE(h.has("import-error"));

    chooseSource("tmdb_movie");
    EXPECT_FALSE(h.has("import-results"));
    // The note is absent too: the list is back to "not searched", which differs from a search
    // without hits.
    EXPECT_FALSE(h.has("import-no-hits"));
    EXPECT_FALSE(h.has("import-error"));
    EXPECT_EQ(typedText(), "naruto");
    EXPECT_EQ(h.attribute("import-query", "placeholder"), "Film auf TMDB suchen...");

    submit("naruto");
    EXPECT_EQ(h.lastPath(), "/admin/import/tmdb/search?q=naruto&type=MOVIE");
}

// Covers two kinds of late answer: one for a source no longer selected, and one for an older
// search of the same source.
TEST_F(ImportToolFixture, OnlyTheLatestSearchOfTheSelectedSourceLands) {
    open();
    submit("naruto");
    chooseSource("tmdb_series");
    // Switching gives up the running search, so the button is free although the request is still
    // unanswered.
    EXPECT_FALSE(h.disabled("import-search"));
    h.respond("GET", "/admin/import/anilist/search?q=naruto", 200, kAniListHits);
    EXPECT_FALSE(h.has("import-results"));  // AniList rows under a TMDB source would import the wrong record

    // Both searches are pending, and the newer one is answered first. The failure of "dark" then
    // arrives last and must neither replace the rows of "lost" nor show its message.
    submit("dark");
    submit("lost");
    h.respond("GET", "/admin/import/tmdb/search?q=lost&type=SERIES", 200, kTmdbHits);
    h.respond("GET", "/admin/import/tmdb/search?q=dark&type=SERIES", 500, R"({"message":"zu spät"})");
    EXPECT_EQ(h.texts("import-hit-title"), (std::vector<std::string>{"Matrix", "Game of Thrones"}));
    EXPECT_FALSE(h.has("import-error"));
    EXPECT_EQ(h.text("import-search"), "Suchen");
}

// The service's message is shown if it has text; an empty one gives way to the fixed fallback. In
// both cases the earlier rows stay usable.
TEST_F(ImportToolFixture, AFailedSearchShowsTheMessageOrTheFallbackAndKeepsTheHits) {
    showHits("anilist", kAniListHits);
    submit("naruto");
    h.respond("GET", "/admin/import/anilist/search?q=naruto", 502, R"({"message":"AniList nicht erreichbar"})");
    EXPECT_EQ(h.text("import-error"), "AniList nicht erreichbar");
    EXPECT_EQ(h.texts("import-hit-title"), (std::vector<std::string>{"One Piece", "Bebop"}));

    submit("naruto");
    EXPECT_FALSE(h.has("import-error"));  // a new search clears the old failure
    h.respond("GET", "/admin/import/anilist/search?q=naruto", 500, R"({"message":""})");
    EXPECT_EQ(h.text("import-error"), "Suche fehlgeschlagen");
    EXPECT_EQ(h.texts("import-hit-title"), (std::vector<std::string>{"One Piece", "Bebop"}));
    EXPECT_EQ(h.text("import-search"), "Suchen");
}

// Follows the whole chain: detail, cover copy, hand-over. The draft ends up with the address of
// the stored copy, not the remote one from the detail.
TEST_F(ImportToolFixture, AnAnimeWithCoverHandsOverTheDraftWithTheStoredCopy) {
    showHits("anilist", kAniListHits);
    importHit("anilist-21");
    EXPECT_EQ(h.lastPath(), "/admin/import/anilist/21");
    // The busy state belongs to one row. The other hit and the search stay available while this
    // import runs.
    EXPECT_EQ(h.text("import-button-anilist-21"), "Importiert...");
    EXPECT_TRUE(h.disabled("import-button-anilist-21"));
    EXPECT_FALSE(h.disabled("import-button-anilist-5"));
    EXPECT_FALSE(h.disabled("import-search"));

    h.respond("GET", "/admin/import/anilist/21", 200, kAniListDetail);
    ASSERT_EQ(h.transport.countOf("POST", "/admin/import/fetch-cover"), 1u);
    EXPECT_EQ(json::parse(h.lastBody()), json({{"imageUrl", "https://img.anilist.test/21-large.jpg"}}));
    // The detail alone is not enough: nothing is handed over, and the row stays busy, until the
    // cover copy has been answered.
    EXPECT_TRUE(handedOver.empty());
    EXPECT_TRUE(h.disabled("import-button-anilist-21"));

    h.respond("POST", "/admin/import/fetch-cover", 200, R"({"url":"/uploads/covers/c1.webp"})");
    ASSERT_EQ(handedOver.size(), 1u);
    // Sets just the members a draft may carry. animeFormat, targetMediaTitleId and isAnonymous
    // keep their defaults, so the comparison fails if the detail's values slip through.
    SubmissionData expected;
    expected.type = "ANIME";
    expected.originalTitle = "ワンピース";
    expected.language = "de";
    expected.title = "One Piece";
    expected.description = "Piraten suchen einen Schatz.";
    expected.releaseYear = 1999;
    expected.studio = "Toei";
    expected.genres = std::vector<std::string>{"action", "adventure"};
    expected.seasons = std::vector<SeasonDraft>{{1, 61}, {2, 16}};
    expected.coverUrl = "/uploads/covers/c1.webp";
    // The JSON comparison makes a mismatch readable; the one below compares the structs
    // themselves.
    EXPECT_EQ(toJson(handedOver[0]), toJson(expected));
    EXPECT_TRUE(handedOver[0] == expected);
}

// The detail's path is built from the record's kind and id, here movie/603, and the missing cover
// skips the second step.
TEST_F(ImportToolFixture, AMovieWithoutCoverHandsOverAtOnceWithoutACoverRequest) {
    showHits("tmdb_movie", kTmdbHits);
    importHit("tmdb-movie-603");
    EXPECT_EQ(h.lastPath(), "/admin/import/tmdb/movie/603");
    h.respond("GET", "/admin/import/tmdb/movie/603", 200, kMovieDetail);

    EXPECT_EQ(h.transport.countOf("POST", "/admin/import/fetch-cover"), 0u);
    ASSERT_EQ(handedOver.size(), 1u);
    // The empty season list stays in the draft as [], while the cover, which the detail lacks, is
    // left out.
    EXPECT_EQ(toJson(handedOver[0]), json::parse(R"({"type":"MOVIE","originalTitle":"The Matrix","language":"de",
        "title":"Matrix","description":"Ein Hacker erwacht.","releaseYear":1999,"studio":"Warner Bros.",
        "genres":["sci_fi"],"seasons":[]})"));
    EXPECT_FALSE(handedOver[0].coverUrl);
    EXPECT_FALSE(handedOver[0].animeFormat);
    EXPECT_FALSE(handedOver[0].targetMediaTitleId);
}

// The import can fail at either step, and each step may come with or without a message. The cases
// share one view, so each round also proves that the one before left the row ready for another
// try.
TEST_F(ImportToolFixture, AFailedDetailOrCoverCopyHandsNothingOver) {
    struct Case {
        const char* name;
        int detailStatus;
        std::string detailBody;
        int coverStatus;  // 0: no cover request expected
        std::string coverBody;
        std::string error;
    };
    const Case cases[] = {
        {"detail refused", 404, R"({"message":"Titel nicht gefunden"})", 0, "", "Titel nicht gefunden"},
        {"detail without message", 500, R"({"message":""})", 0, "", "Import fehlgeschlagen"},
        {"cover refused", 200, kAniListDetail, 400, R"({"message":"Bildadresse nicht erlaubt"})",
            "Bildadresse nicht erlaubt"},
        {"cover without message", 200, kAniListDetail, 500, R"({"message":""})", "Import fehlgeschlagen"},
    };
    showHits("anilist", kAniListHits);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        importHit("anilist-21");
        EXPECT_FALSE(h.has("import-error"));  // a new import clears the last failure
        h.respond("GET", "/admin/import/anilist/21", c.detailStatus, c.detailBody);
        if (c.coverStatus) {
            ASSERT_TRUE(h.respond("POST", "/admin/import/fetch-cover", c.coverStatus, c.coverBody));
        }
        // After a refused detail no cover request may follow, and after a refused copy nothing
        // else is sent.
        EXPECT_EQ(h.transport.pendingCount(), 0u);
        EXPECT_EQ(h.text("import-error"), c.error);
        EXPECT_EQ(h.text("import-button-anilist-21"), "In Assistent übernehmen");
        EXPECT_FALSE(h.disabled("import-button-anilist-21"));
        EXPECT_TRUE(handedOver.empty());
    }
}

// The detail arrives successfully but after the sign-out, so the import stops before the cover
// step. The row is released without an error, as nothing has failed.
TEST_F(ImportToolFixture, SigningOutDuringAnImportEndsItQuietly) {
    showHits("anilist", kAniListHits);
    importHit("anilist-21");
    h.session.clear();
    h.respond("GET", "/admin/import/anilist/21", 200, kAniListDetail);
    EXPECT_EQ(h.transport.countOf("POST", "/admin/import/fetch-cover"), 0u);
    EXPECT_TRUE(handedOver.empty());
    EXPECT_FALSE(h.disabled("import-button-anilist-21"));
    EXPECT_FALSE(h.has("import-error"));
}

// Imports of different hits may overlap, while a second click on a busy hit is ignored. Once a
// draft has been handed over, whatever is still running must come to nothing.
TEST_F(ImportToolFixture, ImportsRunPerHitAndOnlyTheFirstToFinishHandsOver) {
    showHits("anilist", kAniListHits);
    importHit("anilist-21");
    importHit("anilist-5");
    importHit("anilist-21");  // busy: no second request
    EXPECT_EQ(h.transport.countOf("GET", "/admin/import/anilist/21"), 1u);
    EXPECT_EQ(h.texts("import-hit-button"), (std::vector<std::string>{"Importiert...", "Importiert..."}));

    // The first import's failure leaves the other one running.
    h.respond("GET", "/admin/import/anilist/21", 200, kAniListDetail);
    h.respond("POST", "/admin/import/fetch-cover", 500, R"({"message":""})");
    EXPECT_EQ(h.texts("import-hit-button"), (std::vector<std::string>{"In Assistent übernehmen", "Importiert..."}));

    // The failed import is started again, so it is pending when the other one finishes first.
    importHit("anilist-21");
    // Any detail without a cover will do here, as it completes the import in a single answer. Its
    // title "Matrix" then identifies the draft that was handed over.
    h.respond("GET", "/admin/import/anilist/5", 200, kMovieDetail);
    ASSERT_EQ(handedOver.size(), 1u);
    EXPECT_EQ(handedOver[0].title, "Matrix");

    // The wizard already shows the first draft: the later import ends without a cover copy or a second hand-over.
    const auto before = sent();
    h.respond("GET", "/admin/import/anilist/21", 200, kAniListDetail);
    EXPECT_EQ(sent(), before);
    EXPECT_EQ(handedOver.size(), 1u);
}

// Here the hand-over replaces the view from inside its own callback, while the request for the
// other hit is still open.
TEST_F(ImportToolFixture, ALaterImportFindsTheViewGoneAfterTheHandOverDestroyedIt) {
    destroyOnImport = true;
    showHits("anilist", kAniListHits);
    importHit("anilist-21");
    importHit("anilist-5");
    h.respond("GET", "/admin/import/anilist/5", 200, kMovieDetail);
    ASSERT_EQ(handedOver.size(), 1u);
    ASSERT_TRUE(h.has("wizard"));
    EXPECT_FALSE(h.has("import"));

    // The answer now belongs to a view that no longer exists. It must cause no cover request and
    // no second draft, and the wizard has to stay mounted.
    const auto before = sent();
    h.respond("GET", "/admin/import/anilist/21", 200, kAniListDetail);
    EXPECT_EQ(sent(), before);
    EXPECT_EQ(handedOver.size(), 1u);
    EXPECT_TRUE(h.has("wizard"));
}

}
}
