/*
 * Drives the library page without a real service: a test mounts the view, answers its recorded
 * requests by method and path, triggers handlers by name and key, and reads the drawn nodes by id
 * or by their data-test name. A request stays open until the test answers it, so a test can look
 * at the loading state or answer in an order of its choosing. Tests that loop over cases build a
 * new harness for each round, which keeps requests and stored values from carrying over.
 */
#include "ui/library/library_view.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ui/kit/html.h"
#include "ui/core/view_harness.h"

namespace kavrel {
namespace {

using nlohmann::json;

// Builds a minimal entry whose title id is "t" plus the entry id, so the two can't be confused in
// a check. `extra` replaces whole top-level keys: an extra "mediaTitle" drops the default one
// completely and must bring its own id and type.
json entryJson(const std::string& id, const std::string& title, json extra = json::object()) {
    json entry = {{"id", id}, {"status", "WATCHING"}, {"isFavorite", false},
        {"mediaTitle", {{"id", "t" + id}, {"type", "ANIME"}, {"originalTitle", title}, {"translations", json::array()}}}};
    entry.update(extra);
    return entry;
}

// `selected` collects copies of the entries the view reports, in click order. Stored values or a
// session change must be set up before open(), since the view reads them when mounted.
struct LibraryFixture : ::testing::Test {
    ViewHarness h;
    std::vector<LibraryEntry> selected;

    void open() {
        h.mount<LibraryView>(h.context, [this](const LibraryEntry& entry) { selected.push_back(entry); });
    }
    // A failed ASSERT here leaves only this helper; the calling test carries on.
    void answerLibrary(const std::string& path, const json& list) { ASSERT_TRUE(h.respond("GET", path, 200, list.dump())); }
};

TEST_F(LibraryFixture, OpensOnWatchingAndFiltersByStatusTypeAndGenre) {
    open();
    // The order matters for the index checks below: the library is requested first, the genres
    // second.
    ASSERT_EQ(h.transport.requests().size(), 2u);
    EXPECT_EQ(h.transport.path(0), "/library?status=WATCHING");
    EXPECT_EQ(h.transport.path(1), "/genres");
    EXPECT_EQ(h.text("library-loading"), "Loading library...");
    EXPECT_EQ(h.attribute("library-status-WATCHING", "class"), "filter-pill selected");
    EXPECT_FALSE(h.has("library-genre"));

    h.respond("GET", "/genres", 200, R"([{"slug":"sci_fi"},{"slug":"cooking"}])");
    answerLibrary("/library?status=WATCHING", json::array());
    // The default status WATCHING counts as a filter, so an empty answer shows the filtered text.
    // The unfiltered text appears further down, once "all" has cleared it.
    EXPECT_EQ(h.text("library-empty-text"), "No titles found with these filters.");
    const kit::Node* genres = h.find("library-genre");
    ASSERT_NE(genres, nullptr);
    // Two genres plus the leading "All genres" option make three. "cooking" has no label of its
    // own and is shown as its slug.
    ASSERT_EQ(genres->children().size(), 3u);
    EXPECT_EQ(h.text(genres->children()[0]), "All genres");
    EXPECT_EQ(h.text(genres->children()[1]), "Sci-Fi");
    EXPECT_EQ(h.text(genres->children()[2]), "cooking");

    h.click("library-status", "chooseStatus", "WATCHING");  // already chosen: nothing is sent
    EXPECT_EQ(h.transport.requests().size(), 2u);
    h.click("library-status", "chooseStatus", "all");
    // An empty filter leaves its key out of the path altogether, rather than sending it without a
    // value.
    EXPECT_EQ(h.lastPath(), "/library");
    EXPECT_TRUE(h.has("library-loading"));
    answerLibrary("/library", json::array());
    EXPECT_EQ(h.text("library-empty-text"), "Your library is still empty.");

    h.click("library-type", "chooseType", "MOVIE");
    EXPECT_EQ(h.lastPath(), "/library?type=MOVIE");
    h.input("library-genre", "chooseGenre", "cooking");
    EXPECT_EQ(h.lastPath(), "/library?type=MOVIE&genre=cooking");
    // The empty option removes only the genre; the chosen type stays in the request.
    h.input("library-genre", "chooseGenre", "");
    EXPECT_EQ(h.lastPath(), "/library?type=MOVIE");
}

// Two requests are open at once and are answered in reverse. The late PLANNED answer belongs to
// filters no longer chosen, so it must not replace the COMPLETED list.
TEST_F(LibraryFixture, OnlyTheAnswerToTheLatestFiltersIsShown) {
    open();
    answerLibrary("/library?status=WATCHING", json::array({entryJson("1", "Watching one")}));
    h.click("library-status", "chooseStatus", "PLANNED");
    h.click("library-status", "chooseStatus", "COMPLETED");
    answerLibrary("/library?status=COMPLETED", json::array({entryJson("3", "Completed one")}));
    answerLibrary("/library?status=PLANNED", json::array({entryJson("2", "Planned one")}));
    auto titles = h.tests("card-title");
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(h.text(*titles[0]), "Completed one");
}

TEST_F(LibraryFixture, AFailedLoadReplacesThePage) {
    // With a message in the body that message is shown; with an empty body the text is made from
    // the status code.
    for (std::string body : {R"({"message":"Datenbank weg"})", ""}) {
        ViewHarness fresh;
        fresh.mount<LibraryView>(fresh.context, [](const LibraryEntry&) { });
        fresh.respond("GET", "/library?status=WATCHING", 500, body);
        EXPECT_EQ(fresh.text("library-error"), body.empty() ? "Fehler 500" : "Datenbank weg");
        EXPECT_FALSE(fresh.has("library-status"));
    }
}

TEST_F(LibraryFixture, WithoutTokenNothingIsRequestedAndLoadingStays) {
    // Must come before open(), because the view checks the sign-in when it is mounted.
    h.session.clear();
    open();
    EXPECT_TRUE(h.transport.requests().empty());
    EXPECT_TRUE(h.has("library-loading"));
}

TEST_F(LibraryFixture, GridSizeComesFromTheDeviceAndIsWrittenBack) {
    struct Case {
        std::optional<std::string> stored;
        int columns;
    };
    // Covers an absent value, both limits and the numbers just outside them, a word, a fraction,
    // and blanks around a number, including the ideographic and no-break spaces. In "6 x" the
    // blank is inside the text, so trimming doesn't help and the default applies.
    const std::vector<Case> cases = {{std::nullopt, 5}, {"9", 5}, {"1", 5}, {"viele", 5}, {"2", 2}, {"8", 8}, {"3.5", 5},
        {" 6\n", 6}, {"\u3000" "6\u00a0", 6}, {"6 x", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.value_or("absent"));
        ViewHarness fresh;
        if (c.stored)
            fresh.localStore.write(LibraryView::kGridSizeKey, *c.stored);
        auto& view = fresh.mount<LibraryView>(fresh.context, [](const LibraryEntry&) { });
        EXPECT_EQ(view.gridSize(), c.columns);
        // The stored text is replaced even when it was absent or unusable: "viele" becomes "5",
        // and " 6\n" becomes "6".
        EXPECT_EQ(fresh.localStore.read(LibraryView::kGridSizeKey), std::to_string(c.columns));
    }
    open();
    // The grid element exists only for a list with entries, so one entry is needed before its
    // columns can be read.
    answerLibrary("/library?status=WATCHING", json::array({entryJson("1", "A")}));
    h.input("library-grid-size", "setGridSize", "7");
    EXPECT_EQ(h.localStore.read(LibraryView::kGridSizeKey), "7");
    EXPECT_EQ(h.attribute("library-grid", "data-columns"), "7");
    EXPECT_EQ(h.attribute("library-grid", "style"), "grid-template-columns: repeat(7, minmax(0, 1fr))");
}

TEST_F(LibraryFixture, CardsShowProgressRatingOngoingInfoAndRawUnknownValues) {
    h.loop.clock();
    open();
    // Holds a tag, both kinds of quotes and an ampersand, to check that a title is drawn as text
    // and not as markup.
    const std::string hostile = R"x(<img src=x onerror="alert(1)">'&)x";
    // The first entry has new episodes and a season but no episode number. The second has no new
    // episodes and no known time for the next one, plus an unknown status. The third has no
    // ongoing info and an unknown type.
    answerLibrary("/library?status=WATCHING", json::array({
        entryJson("1", "Banner", {{"ongoingInfo", {{"newEpisodesForUser", 3}, {"nextEpisodeAt", nullptr}}},
            {"currentSeason", 2}, {"rating", 7}, {"isFavorite", true}}),
        entryJson("2", "Countdown", {{"ongoingInfo", {{"newEpisodesForUser", 0}, {"nextEpisodeAt", nullptr}}},
            {"currentEpisode", 4}, {"status", "BINGEING"}}),
        entryJson("3", hostile, {{"mediaTitle", {{"id", "t3"}, {"type", "PODCAST"}, {"originalTitle", hostile},
            {"releaseYear", 2019}, {"coverUrl", "/uploads/covers/c.webp"}}}}),
    }));
    auto cards = h.tests("library-card");
    ASSERT_EQ(cards.size(), 3u);
    // Collects the text of every element in one card that carries the given data-test name.
    // Comparing the result with a whole list also catches a piece drawn twice, and an empty list
    // means the piece is absent.
    auto within = [&](std::size_t card, const std::string& name) {
        std::vector<std::string> texts;
        std::vector<const kit::Node*> stack{cards[card]};
        // Walks the tree with a stack, so several matches would come out last child first. The
        // checks below expect one match at most.
        while (!stack.empty()) {
            const kit::Node* node = stack.back();
            stack.pop_back();
            if (const std::string* test = node->attribute("data-test"); test && *test == name)
                texts.push_back(h.text(*node));
            for (const auto& child : node->children()) {
                if (child.isElement())
                    stack.push_back(&child);
            }
        }
        return texts;
    };
    using Texts = std::vector<std::string>;
    EXPECT_EQ(within(0, "card-banner"), Texts{"3 new episode(s) available"});
    EXPECT_EQ(within(0, "card-countdown"), Texts{});
    // A season without an episode number counts as episode 0.
    EXPECT_EQ(within(0, "card-progress"), Texts{"Season 2 · Episode 0"});
    EXPECT_EQ(within(0, "card-rating"), Texts{"7/10 ★"});
    EXPECT_EQ(within(0, "card-favorite"), Texts{"★"});
    EXPECT_EQ(within(0, "card-status"), Texts{"Watching"});
    EXPECT_EQ(within(0, "cover-letter"), Texts{"B"});
    EXPECT_EQ(within(0, "card-type"), Texts{"Anime"});

    EXPECT_EQ(within(1, "card-banner"), Texts{});
    EXPECT_EQ(within(1, "card-countdown"), Texts{"Next episode in …"});
    EXPECT_EQ(within(1, "card-progress"), Texts{});  // an episode without a season shows no progress
    EXPECT_EQ(within(1, "card-status"), Texts{"BINGEING"});
    EXPECT_EQ(within(1, "card-favorite"), Texts{});

    EXPECT_EQ(within(2, "card-title"), Texts{hostile});
    EXPECT_EQ(within(2, "card-type"), Texts{"PODCAST · 2019"});
    EXPECT_EQ(within(2, "card-countdown"), Texts{});
    std::string html = kit::toHtml(*cards[2]);
    // The raw tag must be missing and its escaped form present; the first check alone would also
    // pass if the title were dropped.
    EXPECT_EQ(html.find("<img src=x"), std::string::npos) << html;
    EXPECT_NE(html.find("&lt;img src=x onerror="), std::string::npos) << html;
    // The cover path in the answer is relative and gets the service's origin in front.
    EXPECT_NE(html.find(R"(src="http://service.test/uploads/covers/c.webp")"), std::string::npos) << html;

    // The key is the entry id "2", while the reported entry carries the title id "t2", which shows
    // that the full entry is passed on.
    h.click("library-grid", "selectEntry", "2");
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0].mediaTitle.id, "t2");
}

TEST_F(LibraryFixture, ALongLibraryDrawsMoreCardsAsItsEndNearsTheScreen) {
    open();
    json list = json::array();
    // Ids must differ, since each card is keyed by its entry id.
    for (int index = 0; index < 200; ++index)
        list.push_back(entryJson(std::to_string(index), "Title " + std::to_string(index)));
    answerLibrary("/library?status=WATCHING", list);
    EXPECT_EQ(h.tests("library-card").size(), LibraryView::kFirstCards);
    ASSERT_TRUE(h.has("library-more"));
    // Calls the marker's visibility handler directly, as no real scrolling happens here. The steps
    // are 48, then 48 + 96 = 144, then all 200 because 240 is more than there are.
    h.click("library-grid", "drawMore");
    EXPECT_EQ(h.tests("library-card").size(), LibraryView::kFirstCards + LibraryView::kMoreCards);
    h.click("library-grid", "drawMore");
    EXPECT_EQ(h.tests("library-card").size(), 200u);
    EXPECT_FALSE(h.has("library-more"));
    EXPECT_EQ(h.text(*h.tests("card-title").back()), "Title 199");

    // Another list starts again with the first cards.
    h.click("library-status", "chooseStatus", "all");
    // The same 200 entries are answered again, so the drop back to 48 comes from the filter change
    // and not from a shorter list.
    answerLibrary("/library", list);
    EXPECT_EQ(h.tests("library-card").size(), LibraryView::kFirstCards);
}

}
}
