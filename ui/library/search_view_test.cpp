/*
 * Drives the search page against a recorded transport: a test mounts the view, fires named events
 * at rendered elements, answers single requests and reads the text shown afterwards. A request
 * stays open until the test answers it, so the order of the answers is the test's own choice. The
 * fixture's helpers return card titles and button labels in page order, which lets one comparison
 * cover content, order and number.
 */
#include "ui/library/search_view.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ui/kit/html.h"
#include "ui/core/view_harness.h"

namespace kavrel {
namespace {

using nlohmann::json;

// Makes a search answer from pairs of id and title. An empty list gives the answer of a search
// without hits.
std::string items(std::vector<std::pair<std::string, std::string>> titles) {
    json list = json::array();
    for (const auto& [id, name] : titles)
        list.push_back({{"id", id}, {"type", "ANIME"}, {"originalTitle", name}, {"releaseYear", 2020}});
    return json{{"items", list}, {"total", list.size()}}.dump();
}

struct SearchFixture : ::testing::Test {
    ViewHarness h;
    std::vector<std::string> selected;

    void open() {
        h.mount<SearchView>(h.context, [this](const std::string& id) { selected.push_back(id); });
    }
    std::vector<std::string> shownTitles() {
        std::vector<std::string> texts;
        for (const kit::Node* node : h.tests("card-title"))
            texts.push_back(h.text(*node));
        return texts;
    }
    std::vector<std::string> buttons() {
        std::vector<std::string> texts;
        for (const kit::Node* node : h.tests("search-library-button"))
            texts.push_back(h.text(*node));
        return texts;
    }
    // Passes the text as the form's field `q`, so it counts even when no input event came before.
    void submit(const std::string& query) {
        kit::Event form;
        form.form = {{"q", query}};
        h.event("search-form", "search", form);
    }
};

TEST_F(SearchFixture, OpeningLoadsLibraryGenresAndTheEmptySearch) {
    open();
    // An assertion that ends the test, because the indexed reads below need all three requests.
    ASSERT_EQ(h.transport.requests().size(), 3u);
    EXPECT_EQ(h.transport.path(0), "/library");
    EXPECT_EQ(h.transport.path(1), "/genres");
    EXPECT_EQ(h.transport.path(2), "/media/search?");
    EXPECT_EQ(h.text("search-submit"), "Searching...");
    EXPECT_EQ(h.attribute("search-input", "autofocus"), "");
    // The entry is matched by its title's id `t2`, not by its own id `e1`; so the first card
    // offers adding and the second removing.
    h.respond("GET", "/library", 200, R"([{"id":"e1","status":"PLANNED","mediaTitle":{"id":"t2"}}])");
    h.respond("GET", "/media/search?", 200, items({{"t1", "One"}, {"t2", "Two"}}));
    EXPECT_EQ(shownTitles(), (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(buttons(), (std::vector<std::string>{"+ Add to library", "− Remove from library"}));
    EXPECT_EQ(h.text("search-submit"), "Search");

    h.click("search-results", "selectTitle", "t1");
    EXPECT_EQ(selected, std::vector<std::string>{"t1"});
}

TEST_F(SearchFixture, TypeButtonSearchesTheUnsubmittedTextAndBlanksAreSentAsTyped) {
    open();
    // The text reaches the view by the input event alone, yet the type button's request must carry
    // it.
    h.input("search-input", "query", "naru");
    h.click("search-type", "chooseType", "ANIME");
    EXPECT_EQ(h.lastPath(), "/media/search?q=naru&type=ANIME");
    EXPECT_EQ(h.attribute("search-type-ANIME", "class"), "filter-pill selected");
    const auto sent = h.transport.requests().size();
    h.click("search-type", "chooseType", "ANIME");  // already selected: no new search
    EXPECT_EQ(h.transport.requests().size(), sent);
    submit("  ");
    // Two blanks are encoded as two plus signs: the query is neither trimmed nor dropped.
    EXPECT_EQ(h.lastPath(), "/media/search?q=++&type=ANIME");
}

TEST_F(SearchFixture, OnlyTheLatestSearchIsShownAndAFailureKeepsOldResults) {
    open();
    h.respond("GET", "/media/search?", 200, items({{"t0", "Start"}}));
    submit("a");
    submit("b");
    // The later search is answered first; the late answer to `a` must not replace its results.
    h.respond("GET", "/media/search?q=b", 200, items({{"t2", "Bee"}}));
    h.respond("GET", "/media/search?q=a", 200, items({{"t1", "Ant"}}));
    EXPECT_EQ(shownTitles(), std::vector<std::string>{"Bee"});

    submit("c");
    h.respond("GET", "/media/search?q=c", 500, R"({"message":"Suche kaputt"})");
    EXPECT_EQ(h.text("search-error"), "Suche kaputt");
    EXPECT_EQ(shownTitles(), std::vector<std::string>{"Bee"});

    submit("zzz");
    // Starting a search removes the old error before the answer is there.
    EXPECT_FALSE(h.has("search-error"));
    h.respond("GET", "/media/search?q=zzz", 200, items({}));
    EXPECT_EQ(h.text("search-no-results"), "No results - this title might be missing from the catalog.");
}

TEST_F(SearchFixture, AddThenRemoveWithoutAQuestion) {
    open();
    // With the library unknown, `t1` counts as not in it, so its first toggle is a PUT.
    h.respond("GET", "/library", 500, "");
    const std::string hostile = R"(<script>alert("x")</script>)";
    h.respond("GET", "/media/search?", 200, items({{"t1", hostile}}));
    // The node keeps the title as it came; escaping happens when it is written out as HTML.
    EXPECT_EQ(shownTitles(), std::vector<std::string>{hostile});
    EXPECT_EQ(kit::toHtml(*h.tests("search-card")[0]).find("<script>"), std::string::npos);

    h.click("search-results", "toggleLibrary", "t1");
    EXPECT_EQ(h.transport.requests().back().method, "PUT");
    EXPECT_EQ(h.lastPath(), "/library/t1");
    EXPECT_EQ(h.lastBody(), "{}");
    EXPECT_EQ(buttons(), std::vector<std::string>{"..."});
    // The answer to the PUT turns the label round without loading the library again.
    h.respond("PUT", "/library/t1", 200, R"({"id":"e9","status":"PLANNED","mediaTitle":{"id":"t1"}})");
    EXPECT_EQ(buttons(), std::vector<std::string>{"− Remove from library"});

    h.click("search-results", "toggleLibrary", "t1");
    EXPECT_TRUE(h.page.confirmTexts.empty());
    EXPECT_EQ(h.transport.requests().back().method, "DELETE");
    // A refused removal leaves the title counted as in the library.
    h.respond("DELETE", "/library/t1", 403, R"({"message":"Nein"})");
    EXPECT_EQ(h.text("search-error"), "Nein");
    EXPECT_EQ(buttons(), std::vector<std::string>{"− Remove from library"});
    EXPECT_TRUE(selected.empty());  // the button's click does not open the title
}

}
}
