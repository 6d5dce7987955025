/*
 * Drives the title page through a view harness that records requests and lets each test answer or
 * fail them by hand. A test mounts the view, answers the title request, then clicks or sends
 * events by element id and compares texts, paths and bodies. Nothing below the loading line exists
 * before the title is answered, so that answer comes first. The two text helpers are tested
 * directly, without a view.
 */
#include "ui/library/catalogue_title_view.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ui/core/view_harness.h"

namespace kavrel {
namespace {

using nlohmann::json;

// The seasons are deliberately out of numerical order and their episodes are empty objects, which
// count all the same. The average is an integer, and "cooking" is a genre without a label of its
// own, so its slug is shown.
const char* kSeries = R"({"id": "12", "type": "SERIES", "originalTitle": "Kyojin", "releaseYear": 2013, "studio": "Wit",
    "translations": [{"language": "en", "title": "Attack", "description": "Walls."}],
    "genres": [{"genre": {"slug": "drama"}}, {"genre": {"slug": "cooking"}}],
    "seasons": [{"number": 2, "episodes": [{}, {}]}, {"number": 1, "episodes": [{}, {}, {}]}],
    "averageRating": 8, "ratingCount": 1})";

// The counters show how often the view called its two callbacks.
struct CatalogueFixture : ::testing::Test {
    ViewHarness h;
    int backs = 0;
    int added = 0;

    // Mounts as user "7" and leaves the title request unanswered, so a test can look at the
    // loading state first.
    void open(const std::string& titleId = "12") {
        h.mount<CatalogueTitleView>(h.context, titleId, std::string("7"),
            CatalogueTitleView::Callbacks{[this] { ++backs; }, [this] { ++added; }});
    }
    // Gives the group buttons in display order and appends " (disabled)", so one comparison covers
    // order, text and state.
    std::vector<std::string> groupButtons() {
        std::vector<std::string> texts;
        for (const kit::Node* node : h.tests("share-group"))
            texts.push_back(h.text(*node) + (node->attribute("disabled") ? " (disabled)" : ""));
        return texts;
    }
};

TEST(CatalogueText, RatingAndSeasonsLine) {
    EXPECT_EQ(averageRatingText(8), "★ 8.0/10");
    // 7.25 is exact in binary, so it is a true tie and goes to the even digit 2. The next value
    // carries into a second digit before the point.
    EXPECT_EQ(averageRatingText(7.25), "★ 7.2/10");
    EXPECT_EQ(averageRatingText(9.96), "★ 10.0/10");
    EXPECT_EQ(seasonsLine({{2, 10}, {1, 12}}, "episodes"), "S2: 10 episodes · S1: 12 episodes");
}

// Follows one title from loading to the library: a refused add, a second attempt that works, then
// both callbacks.
TEST_F(CatalogueFixture, ShowsTheTitleInServiceOrderAndAddsToTheLibrary) {
    open();
    EXPECT_EQ(h.text("cat-loading"), "Loading...");
    EXPECT_EQ(h.lastPath(), "/media/12");
    h.respond("GET", "/media/12", 200, kSeries);
    EXPECT_EQ(h.lastPath(), "/media/12/comments");  // the thread under the shown title
    EXPECT_EQ(h.text("cat-title"), "Attack");
    EXPECT_EQ(h.text("cat-subline"), "Kyojin · 2013 · Wit · Series");
    EXPECT_EQ(h.text("cat-average"), "★ 8.0/10");
    EXPECT_EQ(h.text("cat-rating-count"), "(1 rating(s))");
    // The pills' texts are joined without a separator: "Drama" is a label, "cooking" the bare
    // slug.
    EXPECT_EQ(h.text("cat-genres"), "Dramacooking");
    EXPECT_EQ(h.text("cat-description"), "Walls.");
    EXPECT_EQ(h.text("cat-seasons"), "S2: 2 episodes · S1: 3 episodes");
    EXPECT_TRUE(h.has("cat-announce"));
    EXPECT_TRUE(h.has("comments"));

    h.click("cat-add", "addToLibrary");
    EXPECT_EQ(h.lastPath(), "/library/12");
    EXPECT_EQ(h.lastBody(), "{}");
    EXPECT_EQ(h.text("cat-add"), "Adding...");
    EXPECT_TRUE(h.disabled("cat-add"));
    // The service's own message wins over the fallback text, and the button is usable again for
    // another try.
    h.respond("PUT", "/library/12", 409, R"({"message":"Schon drin"})");
    EXPECT_EQ(h.text("cat-error"), "Schon drin");
    EXPECT_FALSE(h.disabled("cat-add"));

    h.click("cat-add", "addToLibrary");
    // The old error vanishes when the second attempt starts, before its answer arrives.
    EXPECT_FALSE(h.has("cat-error"));
    h.respond("PUT", "/library/12", 200, R"({"id":"e1","status":"PLANNED","mediaTitle":{"id":"12"}})");
    EXPECT_EQ(h.text("cat-in-library"), "✓ In library – go to library");
    EXPECT_FALSE(h.has("cat-add"));
    h.click("cat-in-library", "goToLibrary");
    EXPECT_EQ(added, 1);
    h.click("cat-back", "back");
    EXPECT_EQ(backs, 1);
}

// The numeric id, the null average and the missing lists are accepted. Without a translation the
// original title serves as heading, and its markup stays plain text.
TEST_F(CatalogueFixture, AMovieWithoutRatingsAndAFailedLoad) {
    open();
    h.respond("GET", "/media/12", 200,
        R"({"id": 12, "type": "MOVIE", "originalTitle": "<i>Akira</i>", "averageRating": null, "ratingCount": 0})");
    EXPECT_EQ(h.text("cat-title"), "<i>Akira</i>");
    EXPECT_EQ(h.text("cat-subline"), "<i>Akira</i> · Movies");
    EXPECT_EQ(h.text("cat-no-ratings"), "No ratings yet");
    EXPECT_FALSE(h.has("cat-announce"));
    EXPECT_FALSE(h.has("cat-seasons"));
    EXPECT_FALSE(h.has("cat-genres"));

    ViewHarness failing;
    // A second harness keeps this view's requests apart from the fixture's. The callbacks are
    // empty, which the view allows because it tests them before calling.
    failing.mount<CatalogueTitleView>(failing.context, std::string("99"), std::string("7"), CatalogueTitleView::Callbacks{});
    failing.respond("GET", "/media/99", 404, R"({"message":"Titel nicht gefunden"})");
    EXPECT_EQ(failing.text("cat-load-error"), "Titel nicht gefunden");
    EXPECT_FALSE(failing.has("cat-back"));
}

TEST_F(CatalogueFixture, ShareMenuWithoutGroupsSaysSo) {
    open();
    h.respond("GET", "/media/12", 200, kSeries);
    h.click("cat-share", "toggleGroups");
    EXPECT_EQ(h.text("cat-groups-loading"), "Loading...");
    h.respond("GET", "/groups", 200, "[]");
    EXPECT_EQ(h.text("cat-no-groups"), "You're not in any group yet.");
    // The first click closes the menu, the second opens it again.
    h.click("cat-share", "toggleGroups");
    h.click("cat-share", "toggleGroups");
    EXPECT_EQ(h.transport.countOf("GET", "/groups"), 1u);  // a loaded list is not asked for again
    EXPECT_TRUE(h.has("cat-no-groups"));
}

// One group id is a number and the other a string; both work as ids. The exact body comparison
// proves that nothing but the title id is sent.
TEST_F(CatalogueFixture, SharingMarksOnlyThatGroupAndNeverSendsANote) {
    open();
    h.respond("GET", "/media/12", 200, kSeries);
    h.click("cat-share", "toggleGroups");
    h.respond("GET", "/groups", 200, R"([{"id": 3, "name": "Anime-Abend"}, {"id": "4", "name": "<Crew>"}])");
    EXPECT_EQ(groupButtons(), (std::vector<std::string>{"Anime-Abend", "<Crew>"}));

    h.click("cat-group-menu", "shareToGroup", "4");
    EXPECT_EQ(h.lastPath(), "/groups/4/posts");
    EXPECT_EQ(h.lastBody(), R"({"mediaTitleId":"12"})");
    h.respond("POST", "/groups/4/posts", 500, "");
    // With an empty answer body the message is built from the status, not from the fallback text
    // of the share action.
    EXPECT_EQ(h.text("cat-error"), "Fehler 500");
    EXPECT_EQ(groupButtons(), (std::vector<std::string>{"Anime-Abend", "<Crew>"}));

    h.click("cat-group-menu", "shareToGroup", "4");
    h.respond("POST", "/groups/4/posts", 201, R"({"id": 1})");
    // Only the chosen group changes, and the menu stays open so the title can go to further
    // groups.
    EXPECT_EQ(groupButtons(), (std::vector<std::string>{"Anime-Abend", "✓ Shared to <Crew> (disabled)"}));
    EXPECT_TRUE(h.has("cat-group-menu"));
}

// An announcement takes two requests, creating a submission and then submitting it. Here the
// second one fails the first time, and the whole announcement is then repeated.
TEST_F(CatalogueFixture, AnnouncementTurnsIntoTheThankYouText) {
    open();
    h.respond("GET", "/media/12", 200, kSeries);
    h.click("cat-announce", "toggleAnnounce");
    EXPECT_TRUE(h.disabled("cat-announce-submit"));
    kit::Event submit;
    submit.form = {{"date", "2026-10-04"}};
    h.event("cat-announce-form", "announce", submit);
    h.respond("POST", "/submissions", 201, R"({"id": 5})");
    // The answer above triggered the submit request, so the last index is that one. Its failure
    // has no message, hence the fallback text below.
    h.transport.fail(h.transport.requests().size() - 1, "");
    h.settle();
    EXPECT_EQ(h.text("cat-error"), "Ankündigung fehlgeschlagen");
    EXPECT_TRUE(h.has("cat-announce-form"));

    // Sending again starts from the beginning and gets a new submission, 6, whose id must appear
    // in the submit path.
    h.event("cat-announce-form", "announce", submit);
    h.respond("POST", "/submissions", 201, R"({"id": 6})");
    h.respond("POST", "/submissions/6/submit", 200, R"({"id": 6, "status": "PENDING"})");
    EXPECT_EQ(h.text("cat-announced"), "✓ Thanks! Your announcement is being reviewed.");
    EXPECT_FALSE(h.has("cat-announce-form"));
    EXPECT_FALSE(h.has("cat-error"));
}

}
}
