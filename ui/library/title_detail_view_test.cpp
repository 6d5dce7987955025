/*
 * Checks the detail page at two levels: a table covers the calculation of the progress buttons
 * alone, and the other tests mount the view and answer its requests by hand. A click leads to a
 * request, the test compares its body, and the answer it gives decides what the page shows next,
 * because the view takes over the returned entry. Movies are used where a season request would be
 * in the way, as they load no full record. The view's callbacks are counted or collected in the
 * fixture.
 */
#include "ui/library/title_detail_view.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ui/core/view_harness.h"

namespace kavrel {
namespace {

using nlohmann::json;

// An entry for title 12. A missing season or episode means that no progress has been saved; the
// type decides whether the view asks for seasons.
LibraryEntry seriesEntry(std::optional<std::int64_t> season, std::optional<std::int64_t> episode,
    std::string type = "SERIES") {
    LibraryEntry entry;
    entry.id = "e1";
    entry.status = "WATCHING";
    entry.currentSeason = season;
    entry.currentEpisode = episode;
    entry.mediaTitle.id = "12";
    entry.mediaTitle.type = std::move(type);
    entry.mediaTitle.originalTitle = "Kyojin";
    return entry;
}

// The service's answer to a save. Missing progress is sent as an explicit null, and `extra`
// replaces or adds top-level fields, such as another status. The title is a SERIES here even if
// the test opened a MOVIE, so the entry changes its type with the first answer.
json entryAnswer(std::optional<std::int64_t> season, std::optional<std::int64_t> episode, json extra = json::object()) {
    json answer = {{"id", "e1"}, {"status", "WATCHING"}, {"isFavorite", false},
        {"currentSeason", season ? json(*season) : json(nullptr)}, {"currentEpisode", episode ? json(*episode) : json(nullptr)},
        {"mediaTitle", {{"id", "12"}, {"type", "SERIES"}, {"originalTitle", "Kyojin"}}}};
    answer.update(extra);
    return answer;
}

// Season 2 with ten episodes stands before season 1 with twelve, so a result that relied on the
// given order would show up. The episode objects are empty because their number is what counts.
const char* kSeasonsOutOfOrder = R"({"id":"12","type":"SERIES","seasons":[
    {"number":2,"episodes":[{},{},{},{},{},{},{},{},{},{}]},
    {"number":1,"episodes":[{},{},{},{},{},{},{},{},{},{},{},{}]}]})";

TEST(ProgressControls, KnownSeasonsCrossBoundariesAndUnknownOnesCountFreely) {
    // Pairs of season number and episode count, again out of order.
    const SeasonProgress seasons = {{2, 10}, {1, 12}};
    struct Move {
        std::optional<std::int64_t> season;
        std::optional<std::int64_t> episode;
        bool disabled;
    };
    struct Case {
        std::string name;
        std::optional<std::int64_t> season, episode;
        SeasonProgress seasons;
        Move episodeForward, episodeBack, seasonForward, seasonBack;
    };
    // The columns are the saved season and episode, the known seasons, then the expected moves for
    // episode forward, episode back, season forward and season back. `{{}, {}, true}` is a
    // disabled button without a target. In "first of season 2", episode back gives season 1,
    // episode 12, the end of the season before. In the free-counter rows a move holds one number,
    // so 3 and 4 lead to episode 5 or 3 and season 4 or 2.
    const std::vector<Case> cases = {
        {"no progress", {}, {}, seasons, {1, 2, false}, {{}, {}, true}, {2, 1, false}, {{}, {}, true}},
        {"last of season 1", 1, 12, seasons, {2, 1, false}, {1, 11, false}, {2, 1, false}, {{}, {}, true}},
        {"first of season 2", 2, 1, seasons, {2, 2, false}, {1, 12, false}, {{}, {}, true}, {1, 1, false}},
        {"end of everything", 2, 10, seasons, {{}, {}, true}, {2, 9, false}, {{}, {}, true}, {1, 1, false}},
        {"middle of season 2", 2, 7, seasons, {2, 8, false}, {2, 6, false}, {{}, {}, true}, {1, 1, false}},
        {"season missing from list", 5, 3, seasons, {{}, {}, false}, {5, 2, false}, {1, 1, false}, {{}, {}, true}},
        {"season missing, episode 1", 5, 1, seasons, {{}, {}, false}, {{}, {}, true}, {1, 1, false}, {{}, {}, true}},
        {"free counters, nothing yet", {}, {}, {}, {{}, 1, false}, {{}, 0, false}, {2, {}, false}, {1, {}, false}},
        {"free counters", 3, 4, {}, {{}, 5, false}, {{}, 3, false}, {4, {}, false}, {2, {}, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto controls = progressControls(seriesEntry(c.season, c.episode), c.seasons);
        // Names the button as well as the case in a failure, since the same comparison runs four
        // times per row.
        auto check = [](const ProgressMove& actual, const Move& expected, const char* which) {
            SCOPED_TRACE(which);
            EXPECT_EQ(actual.season, expected.season);
            EXPECT_EQ(actual.episode, expected.episode);
            EXPECT_EQ(actual.disabled, expected.disabled);
        };
        check(controls.episodeForward, c.episodeForward, "episode +");
        check(controls.episodeBack, c.episodeBack, "episode -");
        check(controls.seasonForward, c.seasonForward, "season +");
        check(controls.seasonBack, c.seasonBack, "season -");
    }
}

struct DetailFixture : ::testing::Test {
    ViewHarness h;
    int backs = 0;
    int removals = 0;
    std::vector<json> prefills;

    // The callbacks write into the fixture, which outlives the view. A test may open a second
    // view, which then takes the first one's place.
    TitleDetailView& open(LibraryEntry entry) {
        return h.mount<TitleDetailView>(h.context, std::move(entry), TitleDetailView::Callbacks{
            [this] { ++backs; }, [this] { ++removals; }, [this](const json& prefill) { prefills.push_back(prefill); }});
    }
};

TEST_F(DetailFixture, EpisodePlusAtTheEndOfASeasonMovesToTheNextAndMinusBack) {
    open(seriesEntry(std::nullopt, std::nullopt));
    // Mounting alone asks for the full record, before any event.
    EXPECT_EQ(h.lastPath(), "/media/12");
    EXPECT_EQ(h.text("td-episode-label"), "Episode");  // free counters while the seasons load
    EXPECT_EQ(h.text("td-episode-value"), "0");
    h.respond("GET", "/media/12", 200, kSeasonsOutOfOrder);
    // The same entry now reads season 1, episode 1: with known seasons, missing progress starts at
    // the first episode and no longer at 0.
    EXPECT_EQ(h.text("td-season-value"), "1");
    EXPECT_EQ(h.text("td-episode-value"), "1");
    EXPECT_EQ(h.text("td-episode-label"), "Episode (of 12)");
    EXPECT_TRUE(h.disabled("td-season-minus"));
    EXPECT_TRUE(h.disabled("td-episode-minus"));

    h.click("td-season-plus", "seasonForward");
    EXPECT_EQ(json::parse(h.lastBody()), json::parse(R"({"currentSeason":2,"currentEpisode":1})"));
    EXPECT_TRUE(h.disabled("td-episode-plus"));  // one save at a time
    EXPECT_TRUE(h.disabled("td-status"));
    // The click asked for season 2, but the answer says season 1, episode 12. That shows whose
    // word counts and sets up the step across the boundary.
    h.respond("PUT", "/library/12", 200, entryAnswer(1, 12).dump());  // the service decides what is shown
    EXPECT_EQ(h.text("td-episode-value"), "12");
    EXPECT_FALSE(h.disabled("td-episode-plus"));

    // Episode 12 of 12 is reached, so one more leads to season 2, episode 1.
    h.click("td-episode-plus", "episodeForward");
    EXPECT_EQ(h.transport.requests().back().method, "PUT");
    EXPECT_EQ(json::parse(h.lastBody()), json::parse(R"({"currentSeason":2,"currentEpisode":1})"));
    h.respond("PUT", "/library/12", 200, entryAnswer(2, 1).dump());
    EXPECT_EQ(h.text("td-episode-label"), "Episode (of 10)");

    // From season 2, episode 1 the way back ends at episode 12, the last of season 1, and not at
    // its first.
    h.click("td-episode-minus", "episodeBack");
    EXPECT_EQ(json::parse(h.lastBody()), json::parse(R"({"currentSeason":1,"currentEpisode":12})"));
    // Season 2, episode 10 is the end of the list: neither forward button has anywhere to go.
    h.respond("PUT", "/library/12", 200, entryAnswer(2, 10, {{"status", "COMPLETED"}}).dump());
    EXPECT_TRUE(h.disabled("td-episode-plus"));
    EXPECT_TRUE(h.disabled("td-season-plus"));
    std::size_t sent = h.transport.requests().size();
    h.click("td-episode-plus", "episodeForward");  // a disabled button's event does nothing
    EXPECT_EQ(h.transport.requests().size(), sent);
    // The status came with the answer to a progress save, so the select must follow the whole
    // returned entry.
    EXPECT_EQ(h.find("td-status")->property("value") ? *h.find("td-status")->property("value") : "", "COMPLETED");
}

TEST_F(DetailFixture, FailedSeasonRequestGivesFreeCounters) {
    open(seriesEntry(std::nullopt, std::nullopt));
    h.respond("GET", "/media/12", 404, R"({"message":"Titel nicht gefunden"})");
    // Failed seasons are no error for the user; the page falls back to free counters.
    EXPECT_FALSE(h.has("td-error"));
    EXPECT_EQ(h.text("td-season-value"), "1");
    EXPECT_EQ(h.text("td-episode-value"), "0");
    // A free counter is not disabled at its lower limit: the press below saves max(1, 1 - 1) = 1.
    EXPECT_FALSE(h.disabled("td-season-minus"));
    h.click("td-season-minus", "seasonBack");
    EXPECT_EQ(h.lastBody(), R"({"currentSeason":1})");
    h.respond("PUT", "/library/12", 200, entryAnswer(1, std::nullopt).dump());
    // The missing episode counts as 0, so the step saves 1, and the body leaves the season out.
    h.click("td-episode-plus", "episodeForward");
    EXPECT_EQ(h.lastBody(), R"({"currentEpisode":1})");
}

TEST_F(DetailFixture, AMovieHasNoProgressNoAnnouncementAndNoSeasonRequest) {
    open(seriesEntry(std::nullopt, std::nullopt, "MOVIE"));
    // No full record is requested for a movie, so the list is still empty after mounting.
    EXPECT_TRUE(h.transport.requests().empty());
    EXPECT_FALSE(h.has("td-progress"));
    EXPECT_FALSE(h.has("td-announce"));
    EXPECT_TRUE(h.has("td-remove"));
}

TEST_F(DetailFixture, RatingFavouriteStatusAndFailedSave) {
    open(seriesEntry(1, 1, "MOVIE"));
    // The third argument is the key of the star, which picks one of ten buttons with the same
    // handler.
    h.click("td-rating", "rate", "8");
    EXPECT_EQ(h.lastBody(), R"({"rating":8})");
    h.respond("PUT", "/library/12", 200, entryAnswer(1, 1, {{"rating", 8}}).dump());
    auto stars = h.tests("rating-star");
    ASSERT_EQ(stars.size(), 10u);
    // Indexes start at 0: with a rating of 8, index 7 is the last lit star, and index 6 carries
    // "7/10".
    for (std::size_t index = 0; index < stars.size(); ++index)
        EXPECT_EQ(*stars[index]->attribute("class"), index < 8 ? "star lit" : "star") << index;
    EXPECT_EQ(*stars[6]->attribute("title"), "7/10");
    EXPECT_EQ(h.text("td-rating-text"), "8/10");

    EXPECT_EQ(h.attribute("td-favorite", "title"), "Mark as favorite");
    h.click("td-favorite", "toggleFavorite");
    EXPECT_EQ(h.lastBody(), R"({"isFavorite":true})");
    h.respond("PUT", "/library/12", 200, entryAnswer(1, 1, {{"isFavorite", true}}).dump());
    EXPECT_EQ(h.attribute("td-favorite", "title"), "Remove favorite");

    auto shownStatus = [&] {
        const std::string* value = h.find("td-status")->property("value");
        return value ? *value : std::string("<none>");
    };
    h.input("td-status", "chooseStatus", "DROPPED");
    // The body holds the changed field alone, not the whole entry.
    EXPECT_EQ(h.lastBody(), R"({"status":"DROPPED"})");
    EXPECT_EQ(shownStatus(), "DROPPED");  // while it is saved
    // The connection fails without an answer, so there is no message from the service and the
    // view's own text appears. The last request is the status save; settling lets its callback
    // run.
    h.transport.fail(h.transport.requests().size() - 1, "");
    h.settle();
    EXPECT_EQ(h.text("td-error"), "Speichern fehlgeschlagen");
    EXPECT_EQ(h.attribute("td-favorite", "title"), "Remove favorite");  // the entry stays
    // A failed save does not touch the entry, so the select falls back to the saved status.
    EXPECT_EQ(shownStatus(), "WATCHING");
    EXPECT_FALSE(h.disabled("td-status"));

    h.click("td-favorite", "toggleFavorite");  // a new save clears the error
    EXPECT_FALSE(h.has("td-error"));
    EXPECT_EQ(h.lastBody(), R"({"isFavorite":false})");
}

TEST_F(DetailFixture, RemovalAsksFirstAndDecliningSendsNothing) {
    LibraryEntry entry = seriesEntry(1, 1, "MOVIE");
    // A title with markup must appear letter for letter, both in the heading and in the question.
    entry.mediaTitle.translations = {{"en", R"(<b>"Bold"</b>)", std::nullopt}};
    open(entry);
    EXPECT_EQ(h.text("td-title"), R"(<b>"Bold"</b>)");
    // The answer has to be in place before the click, which asks at once.
    h.page.confirmAnswers = {false};
    h.click("td-remove", "remove");
    ASSERT_EQ(h.page.confirmTexts.size(), 1u);
    EXPECT_NE(h.page.confirmTexts[0].find(R"(<b>"Bold"</b>)"), std::string::npos) << h.page.confirmTexts[0];
    // This movie has sent nothing since it was opened, so an empty list proves that declining
    // sends no DELETE.
    EXPECT_TRUE(h.transport.requests().empty());

    h.page.confirmAnswers = {true};
    h.click("td-remove", "remove");
    EXPECT_EQ(h.transport.requests().back().method, "DELETE");
    EXPECT_EQ(h.lastPath(), "/library/12");
    // The service's message is shown instead of the view's own text, and the owner is not told of
    // a removal.
    h.respond("DELETE", "/library/12", 500, R"({"message":"Kaputt"})");
    EXPECT_EQ(h.text("td-error"), "Kaputt");
    EXPECT_EQ(removals, 0);

    // After a failure the removal can be asked for and sent again.
    h.page.confirmAnswers = {true};
    h.click("td-remove", "remove");
    h.respond("DELETE", "/library/12", 200, "{}");
    EXPECT_EQ(removals, 1);
    h.click("td-back", "back");
    EXPECT_EQ(backs, 1);
}

TEST_F(DetailFixture, SuggestEditHandsOverThePrefill) {
    LibraryEntry bare = seriesEntry(std::nullopt, std::nullopt);
    // Called directly, without a view. No translation exists, so the language is `de` although
    // `en` was asked for, the title is the original one, and fields without a source are missing.
    EXPECT_EQ(suggestEditPrefill(bare, std::nullopt, "en"),
        json::parse(R"({"targetMediaTitleId":"12","type":"SERIES","originalTitle":"Kyojin","language":"de","title":"Kyojin"})"));

    LibraryEntry full = bare;
    // Neither translation is in the page's language. The German one is taken although it stands
    // second; it has no description, and the French one's is not borrowed.
    full.mediaTitle.translations = {{"fr", "Titan FR", "desc fr"}, {"de", "Titan", std::nullopt}};
    full.mediaTitle.releaseYear = 2013;
    full.mediaTitle.studio = "Wit";
    full.mediaTitle.coverUrl = "/uploads/covers/a.webp";
    open(full);
    h.respond("GET", "/media/12", 200, kSeasonsOutOfOrder);
    h.click("td-suggest-edit", "suggestEdit");
    ASSERT_EQ(prefills.size(), 1u);
    // The seasons keep the record's order, 2 before 1, unlike the sorted order behind the progress
    // buttons.
    EXPECT_EQ(prefills[0], json::parse(R"({"targetMediaTitleId":"12","type":"SERIES","originalTitle":"Kyojin",
        "language":"de","title":"Titan","releaseYear":2013,"studio":"Wit","coverUrl":"/uploads/covers/a.webp",
        "seasons":[{"number":2,"episodeCount":10},{"number":1,"episodeCount":12}]})"));

    // An anime starts from the genres and format of its full record.
    LibraryEntry anime = full;
    anime.mediaTitle.type = "ANIME";
    open(anime);
    // The genres arrive as nested objects and are handed over as a plain list of their slugs.
    h.respond("GET", "/media/12", 200, R"({"id":"12","type":"ANIME","animeFormat":"SPECIAL","originalTitle":"Kyojin",
        "genres":[{"genre":{"slug":"drama"}},{"genre":{"slug":"action"}}],"seasons":[]})");
    h.click("td-suggest-edit", "suggestEdit");
    ASSERT_EQ(prefills.size(), 2u);
    EXPECT_EQ(prefills[1]["genres"], json::parse(R"(["drama","action"])"));
    EXPECT_EQ(prefills[1]["animeFormat"], "SPECIAL");
}

TEST_F(DetailFixture, AnnouncementTurnsIntoTheConfirmationText) {
    open(seriesEntry(1, 1));
    h.respond("GET", "/media/12", 200, kSeasonsOutOfOrder);
    h.click("td-announce", "toggleAnnounce");
    ASSERT_TRUE(h.has("td-announce-form"));
    // The submit button waits for a date.
    EXPECT_TRUE(h.disabled("td-announce-submit"));
    h.input("td-announce-date", "announceDate", "2026-07-01");
    EXPECT_FALSE(h.disabled("td-announce-submit"));

    kit::Event submit;
    submit.form = {{"date", "2026-07-01"}};
    h.event("td-announce-form", "announce", submit);
    EXPECT_EQ(h.text("td-announce-submit"), "Sending...");
    // A failure keeps the form open with its date, so the second attempt needs no new input.
    h.respond("POST", "/submissions", 500, R"({"message":"Nicht jetzt"})");
    EXPECT_EQ(h.text("td-error"), "Nicht jetzt");
    EXPECT_EQ(*h.find("td-announce-date")->property("value"), "2026-07-01");

    h.event("td-announce-form", "announce", submit);
    // The old error goes when the next send starts, before any answer.
    EXPECT_FALSE(h.has("td-error"));
    // An announcement takes two requests: the first creates a submission, and the second submits
    // it under the returned id `s4`. The confirmation appears after both.
    h.respond("POST", "/submissions", 201, R"({"id":"s4"})");
    h.respond("POST", "/submissions/s4/submit", 200, R"({"id":"s4"})");
    EXPECT_EQ(h.text("td-announced"), "✓ Announcement submitted");
    EXPECT_FALSE(h.has("td-announce"));
    EXPECT_FALSE(h.has("td-announce-form"));
}

TEST_F(DetailFixture, AnAnnouncementWhoseFirstRequestRefreshedSubmitsWithTheNewToken) {
    // A stored refresh token is what lets the session recover from the 401 below.
    h.session.storeRefreshToken("R1");
    open(seriesEntry(1, 1));
    h.click("td-announce", "toggleAnnounce");
    // No input event comes first here: the date is taken from the submitted form alone.
    kit::Event submit;
    submit.form = {{"date", "2026-07-01"}};
    h.event("td-announce-form", "announce", submit);
    // The refused request is sent again after the refresh, which is why the same path is answered
    // a second time.
    h.respond("POST", "/submissions", 401, R"({"message":"Abgelaufen"})");
    h.respond("POST", "/auth/refresh", 200, R"({"accessToken":"A2","refreshToken":"R2"})");
    h.respond("POST", "/submissions", 201, R"({"id":"s5"})");
    const auto& submitRequest = h.transport.requests().back();
    // Ends the test if the last request is another one, as its headers would then prove nothing.
    ASSERT_EQ(h.lastPath(), "/submissions/s5/submit");
    std::string authorization;
    for (const auto& header : submitRequest.headers)
        if (header.name == "Authorization")
            authorization = header.value;
    // The second request must use the token in force when it is sent, not the one the announcement
    // began with.
    EXPECT_EQ(authorization, "Bearer A2");
    h.respond("POST", "/submissions/s5/submit", 200, R"({"id":"s5"})");
    EXPECT_EQ(h.text("td-announced"), "✓ Announcement submitted");
    // One refresh serves the repeated request and the one that follows it.
    EXPECT_EQ(h.transport.countOf("POST", "/auth/refresh"), 1u);
}

TEST_F(DetailFixture, AnAnswerAfterTheViewIsGoneIsDropped) {
    open(seriesEntry(1, 1, "MOVIE"));
    h.click("td-rating", "rate", "3");
    // Replaces the view while its save is still open. Both views show title 12, so the late answer
    // would fit the new one by its path.
    h.runtime.mount<TitleDetailView>(h.context, seriesEntry(1, 1, "MOVIE"), TitleDetailView::Callbacks{});
    h.settle();
    // The open request still takes an answer; what must not happen is that it reaches a view.
    EXPECT_TRUE(h.respond("PUT", "/library/12", 200, entryAnswer(1, 1, {{"rating", 3}}).dump()));
    EXPECT_FALSE(h.has("td-rating-text"));  // the new view never saw the old one's answer
}

}
}
