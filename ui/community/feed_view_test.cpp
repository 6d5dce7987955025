/*
 * Tests the wording of ages and the behaviour of the feed page in a harness whose clock and server
 * answers the test controls. A test opens the view, answers its pending requests by method and
 * path, and checks the drawn texts, the attributes and the requests sent. Since an answer arrives
 * only when a test gives it, the states in between, such as loading or a thanks still under way,
 * can be checked as well. Small builders supply the JSON records.
 */
#include "ui/community/feed_view.h"

#include <chrono>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ui/core/view_harness.h"
#include "ui/kit/html.h"

namespace kavrel {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The harness clock starts at 1970-01-01T00:00:00Z; the feed fixture moves it to 1970-01-03T00:00:00Z.
constexpr auto kNow = 48h;

json title(const std::string& id, const std::string& name, const std::string& type = "ANIME") {
    return {{"id", id}, {"type", type}, {"originalTitle", name}};
}

json user(const std::string& name) { return {{"id", "u-" + name}, {"username", name}}; }

// The default time is half an hour before the fixture's clock, so an item built without one reads
// "just now".
json item(const std::string& id, const std::string& kind, json mediaTitle, json contributor,
    const std::string& updatedAt = "1970-01-02T23:30:00Z", int thanks = 0) {
    json record = {{"id", id}, {"kind", kind}, {"mediaTitle", std::move(mediaTitle)}, {"updatedAt", updatedAt},
        {"thanksCount", thanks}};
    // A discarded value stands for leaving the user member out. A null contributor is still
    // written as "user": null, so the two cases can be tested separately.
    if (!contributor.is_discarded())
        record["user"] = std::move(contributor);
    return record;
}

// Only items is read by the parser; page and hasMore come along as members it has to ignore.
std::string page(json items) { return json{{"items", std::move(items)}, {"page", 1}, {"hasMore", true}}.dump(); }

// Empty when the request has no such header, which is how the tests see that no token was sent.
std::optional<std::string> authorization(const HttpRequest& request) {
    return headerValue(request.headers, "Authorization");
}

TEST(FeedTimeAgo, WholeHoursBelowADayThenWholeDays) {
    LanguageContext english;
    english.setLanguage("en");
    const Clock::TimePoint now{kNow};
    struct Case {
        std::string updatedAt;
        std::string expected;
    };
    // The cases lie on both sides of the one-hour and one-day limits. With now at
    // 1970-01-03T00:00Z, 22:59:59.999 is 3,600,001 ms ago, which rounds down to 1 hour.
    // 01:00+02:00 is 23:00 UTC of the day before, exactly 1 hour ago; read without its offset it
    // would lie in the future and give "just now".
    const std::vector<Case> cases = {
        {"1970-01-02T23:01:00Z", "just now"},        // 59 minutes
        {"1970-01-02T23:00:00Z", "1h ago"},          // 60 minutes
        {"1970-01-02T00:01:00Z", "23h ago"},         // 23 hours 59 minutes
        {"1970-01-02T00:00:00Z", "1 day(s) ago"},    // 24 hours
        {"1970-01-01T01:00:00Z", "1 day(s) ago"},    // 47 hours
        {"1970-01-01T00:00:00Z", "2 day(s) ago"},    // 48 hours
        {"1970-01-04T00:00:00Z", "just now"},        // in the future
        {"1970-01-02T22:59:59.999Z", "1h ago"},      // fractions count
        {"1970-01-03T01:00:00+02:00", "1h ago"},     // offsets count
        {"gestern", ""},                             // unreadable: no time at all
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.updatedAt);
        EXPECT_EQ(timeAgo(c.updatedAt, now, english), c.expected);
    }
    // No language is set here, so these lines also pin German as the default.
    LanguageContext german;
    EXPECT_EQ(timeAgo("1970-01-02T21:00:00Z", now, german), "vor 3 Std.");
    // A moment before 1970 has to work too: from 29 December to 3 January are 120 hours, or 5
    // days.
    EXPECT_EQ(timeAgo("1969-12-29T00:00:00Z", now, german), "vor 5 Tag(en)");
    EXPECT_EQ(timeAgo("1970-01-02T23:59:00Z", now, german), "gerade eben");
}

// Each test gets its own harness. selected collects the ids the view passes to its callback, in
// the order of the clicks.
struct FeedFixture : ::testing::Test {
    ViewHarness h;
    std::vector<std::string> selected;

    // The clock is moved before a view is mounted, so the ages in all fixture tests count from 48
    // hours or later.
    FeedFixture() { h.loop.advance(kNow); }

    // Can be called again within a test: the new view starts with no page and no thanked ids,
    // while the session, selected and requests still pending carry over.
    void open() {
        h.mount<FeedView>(h.context, [this](const std::string& id) { selected.push_back(id); });
    }
    void show(json items) {
        open();
        // A failed ASSERT_TRUE leaves only this helper, so the calling test would be marked as
        // failed but run on.
        ASSERT_TRUE(h.respond("GET", "/community/feed?page=1", 200, page(std::move(items))));
    }
    // Names the action and the item id, the same pair the view registers with onClick for the
    // button.
    void thank(const std::string& id) { h.click("feed-list", "thank", id); }
};

TEST_F(FeedFixture, LoadsPageOneWithoutTheTokenAndDrawsEachItemWithATitle) {
    open();
    ASSERT_EQ(h.transport.requests().size(), 1u);
    EXPECT_EQ(h.transport.request(0).method, "GET");
    EXPECT_EQ(h.transport.path(0), "/community/feed?page=1");
    // The session does hold a token, as the thanks test sees "Bearer A1" sent, so its absence here
    // comes from the request being a public one.
    EXPECT_FALSE(authorization(h.transport.request(0)));
    EXPECT_EQ(h.text("feed-loading"), "Loading...");
    EXPECT_EQ(h.attribute("feed-loading", "class"), "muted pulse");
    EXPECT_EQ(h.text("feed-title"), "Community Hub");
    EXPECT_EQ(h.text("feed-subtitle"), "New titles and season announcements from the community.");

    // Used below both as a title and as a user name, the two texts of a card that come from other
    // people.
    const std::string hostile = R"html(<img src=x onerror="alert(1)">)html";
    // Three of the four items are drawn, as i3 has no title. i4 has an unknown kind, so it is
    // worded as a submission, and only i2 carries the new season mark. The ages follow from the
    // clock: i1 is 1 hour old, i2 48 hours and i4 one minute.
    json shown = json::array({
        item("i1", "NEW_TITLE", title("t1", "Frieren"), user("mia"), "1970-01-02T23:00:00Z", 0),
        item("i2", "ANNOUNCEMENT", title("t2", "Kyojin", "SERIES"), user("ken"), "1970-01-01T00:00:00Z", 3),
        item("i3", "ANNOUNCEMENT", nullptr, user("ghost")),
        item("i4", "SOMETHING_NEW", title("t4", hostile, "MOVIE"), user(hostile), "1970-01-02T23:59:00Z", 1),
    });
    ASSERT_TRUE(h.respond("GET", "/community/feed?page=1", 200, page(shown)));
    EXPECT_FALSE(h.has("feed-loading"));
    EXPECT_FALSE(h.has("feed-empty"));
    EXPECT_FALSE(h.has("feed-item-i3"));  // no title: not drawn
    EXPECT_EQ(h.texts("feed-item-title"), (std::vector<std::string>{"Frieren", "Kyojin", hostile}));
    EXPECT_EQ(h.texts("feed-type"), (std::vector<std::string>{"Anime", "Series", "Movies"}));
    EXPECT_EQ(h.texts("feed-new-season"), std::vector<std::string>{"📢 New season"});
    EXPECT_EQ(h.texts("feed-by"), (std::vector<std::string>{"Submitted by mia · 1h ago", "Reported by ken · 2 day(s) ago",
                                    "Submitted by " + hostile + " · just now"}));
    EXPECT_EQ(h.texts("feed-user"), (std::vector<std::string>{"mia", "ken", hostile}));
    EXPECT_EQ(h.texts("feed-thanks"), (std::vector<std::string>{"🙏 Thanks", "🙏 Thanks (3)", "🙏 Thanks (1)"}));
    EXPECT_EQ(h.texts("feed-thanks-count"), (std::vector<std::string>{" (3)", " (1)"}));
    // The adjacent literals join into one string, one for each part of the card in drawing order.
    // i1 has no thanks yet, so its button ends without a count.
    EXPECT_EQ(h.text("feed-item-i1"), "FFrieren" "Anime" "Submitted by mia · 1h ago" "🙏 Thanks");  // the cover letter
    // The checks above want the text unchanged in the node tree; this one wants it escaped once
    // the tree is written as HTML.
    EXPECT_EQ(kit::toHtml(*h.find("feed-item-i4")).find("<img src=x"), std::string::npos);

    h.click("feed-list", "selectTitle", "i2");
    EXPECT_EQ(selected, std::vector<std::string>{"t2"});  // the title's id, not the item's
    // Still only the load: opening a title is left to the callback and sends nothing from this
    // view.
    EXPECT_EQ(h.transport.requests().size(), 1u);
}

TEST_F(FeedFixture, TheTimeIsMeasuredWhenTheRowIsDrawn) {
    open();
    // The clock now stands at 02:00 and the item is from 00:30, so 90 minutes give "1h ago".
    // Measured at the time of the request, the item would lie in the future and read "just now".
    h.loop.advance(2h);  // the answer arrives later than the request went out
    ASSERT_TRUE(h.respond("GET", "/community/feed?page=1", 200,
        page(json::array({item("i1", "NEW_TITLE", title("t1", "A"), user("mia"), "1970-01-03T00:30:00Z")}))));
    EXPECT_EQ(h.texts("feed-by"), std::vector<std::string>{"Submitted by mia · 1h ago"});
}

// Covers three ways to have no name: the user member missing, null, or present with an empty
// username. Each card keeps its thanks button.
TEST_F(FeedFixture, AnAnonymousContributionShowsNoName) {
    json withoutUser = item("i1", "NEW_TITLE", title("t1", "A"), json(json::value_t::discarded));
    show(json::array({withoutUser, item("i2", "ANNOUNCEMENT", title("t2", "B"), nullptr),
        item("i3", "NEW_TITLE", title("t3", "C"), json{{"id", "u9"}, {"username", ""}})}));
    EXPECT_TRUE(h.tests("feed-user").empty());
    EXPECT_EQ(h.texts("feed-anonymous"), (std::vector<std::string>{"Anonymous", "Anonymous", "Anonymous"}));
    EXPECT_EQ(h.texts("feed-by"), (std::vector<std::string>{"Submitted by Anonymous · just now",
                                    "Reported by Anonymous · just now", "Submitted by Anonymous · just now"}));
    EXPECT_EQ(h.texts("feed-thanks").size(), 3u);
}

TEST_F(FeedFixture, EmptyTextFollowsTheReceivedListNotTheDrawnRows) {
    struct Case {
        std::string name;
        json items;
        bool emptyText;
    };
    // In the second case two items arrive but none can be drawn, so the page shows neither a card
    // nor the empty text.
    const std::vector<Case> cases = {
        {"no items", json::array(), true},
        {"only items without a title", json::array({item("i1", "NEW_TITLE", nullptr, user("a")),
                                           item("i2", "ANNOUNCEMENT", nullptr, user("b"))}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Mounts a new view for each case, so nothing drawn for the previous one remains.
        show(c.items);
        EXPECT_EQ(h.text("feed-title"), "Community Hub");
        EXPECT_TRUE(h.has("feed-subtitle"));
        EXPECT_TRUE(h.tests("feed-item").empty());
        EXPECT_EQ(h.has("feed-empty"), c.emptyText);
        if (c.emptyText) {
            EXPECT_EQ(h.text("feed-empty"), "No posts in the Community Hub yet.");
            EXPECT_EQ(h.attribute("feed-empty", "class"), "empty-box");
        }
    }
}

TEST_F(FeedFixture, ALoadFailureShowsOnlyTheMessage) {
    struct Case {
        int status;
        std::string body;
        std::string expected;
    };
    // The cases show where the message comes from: the server's own text, then the status when the
    // body is empty, then the view's fallback from mounted() when the message is blank. In the
    // last one the request succeeds, but readFeedPage rejects an array.
    const std::vector<Case> cases = {
        {500, R"({"message":"Datenbank weg"})", "Datenbank weg"},
        {503, "", "Fehler 503"},
        {500, R"({"message":""})", "Fehler beim Laden"},
        {200, "[]", "Ungültige Antwort des Servers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        open();
        ASSERT_TRUE(h.respond("GET", "/community/feed?page=1", c.status, c.body));
        EXPECT_EQ(h.text("feed-error"), c.expected);
        EXPECT_EQ(h.attribute("feed-error", "class"), "error-text");
        EXPECT_EQ(h.text("feed"), c.expected);  // no heading, subtitle or list
    }
}

TEST_F(FeedFixture, AnExpiredSessionIsRefreshedOnceForTheLoad) {
    // The refresh token has to be in the session before the 401 arrives, since the refresh depends
    // on it.
    h.session.storeRefreshToken("R1");
    open();
    ASSERT_TRUE(h.respond("GET", "/community/feed?page=1", 401, R"({"message":"Abgelaufen"})"));
    ASSERT_TRUE(h.respond("POST", "/auth/refresh", 200, R"({"accessToken":"A2","refreshToken":"R2"})"));
    // Two requests: the first load and its single repeat after the refresh.
    EXPECT_EQ(h.transport.countOf("GET", "/community/feed?page=1"), 2u);
    // The first request went out without a token; the repeat carries the one just issued, although
    // the endpoint is public.
    EXPECT_EQ(authorization(h.transport.requests().back()), "Bearer A2");
    ASSERT_TRUE(h.respond("GET", "/community/feed?page=1", 200, page(json::array())));
    EXPECT_TRUE(h.has("feed-empty"));
}

TEST_F(FeedFixture, ThanksSendsOnceWithTheTokenAndThenLocksTheButton) {
    show(json::array({item("i1", "NEW_TITLE", title("t1", "A"), user("mia"), "1970-01-02T23:30:00Z", 2),
        item("i2", "NEW_TITLE", title("t2", "B"), user("ken"), "1970-01-02T23:30:00Z", 5)}));
    thank("i1");
    EXPECT_TRUE(selected.empty());  // the press does not open the title
    const HttpRequest& sent = h.transport.requests().back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(h.lastPath(), "/community/feed/i1/thanks");
    EXPECT_FALSE(sent.body);
    EXPECT_EQ(authorization(sent), "Bearer A1");
    EXPECT_FALSE(h.disabled("feed-thanks-i1"));  // no busy state
    EXPECT_EQ(h.text("feed-thanks-i1"), "🙏 Thanks (2)");

    thank("i1");  // pressed again before the answer: a second request
    EXPECT_EQ(h.transport.countOf("POST", "/community/feed/i1/thanks"), 2u);

    // The answer repeats the old count of 2, so the lock must follow from the success of the
    // request and not from a higher number.
    ASSERT_TRUE(h.respond("POST", "/community/feed/i1/thanks", 200, R"({"thanksCount":2})"));
    EXPECT_EQ(h.text("feed-thanks-i1"), "✓ Thanks");  // whatever count the service answered
    EXPECT_TRUE(h.disabled("feed-thanks-i1"));
    EXPECT_EQ(h.attribute("feed-thanks-i1", "class"), "thanks-button given");
    EXPECT_EQ(h.attribute("feed-item-i1", "data-thanks-count"), "2");
    EXPECT_EQ(h.text("feed-thanks-i2"), "🙏 Thanks (5)");  // the other item is untouched

    // The answer to the second press is still applied: the count moves to 3, and storing the same
    // id again in the set changes nothing.
    ASSERT_TRUE(h.respond("POST", "/community/feed/i1/thanks", 200, R"({"thanksCount":3})"));
    EXPECT_EQ(h.attribute("feed-item-i1", "data-thanks-count"), "3");
    EXPECT_EQ(h.text("feed-thanks-i1"), "✓ Thanks");

    thank("i1");  // once thanked in this view, nothing more is sent
    EXPECT_EQ(h.transport.countOf("POST", "/community/feed/i1/thanks"), 2u);
}

// The presses are answered in reverse order, so an answer has to be matched by the item id its
// callback holds, not by position or by the latest press.
TEST_F(FeedFixture, EachThanksAnswerUpdatesOnlyItsOwnItem) {
    show(json::array({item("i1", "NEW_TITLE", title("t1", "A"), user("mia")),
        item("i2", "NEW_TITLE", title("t2", "B"), user("ken")), item("i3", "NEW_TITLE", title("t3", "C"), user("al"))}));
    thank("i1");
    thank("i2");
    ASSERT_TRUE(h.respond("POST", "/community/feed/i2/thanks", 200, R"({"thanksCount":9})"));
    EXPECT_EQ(h.texts("feed-thanks"), (std::vector<std::string>{"🙏 Thanks", "✓ Thanks", "🙏 Thanks"}));
    ASSERT_TRUE(h.respond("POST", "/community/feed/i1/thanks", 200, R"({"thanksCount":4})"));
    EXPECT_EQ(h.texts("feed-thanks"), (std::vector<std::string>{"✓ Thanks", "✓ Thanks", "🙏 Thanks"}));
    EXPECT_EQ(h.attribute("feed-item-i1", "data-thanks-count"), "4");
    EXPECT_EQ(h.attribute("feed-item-i2", "data-thanks-count"), "9");
    // i3 was never pressed and keeps the 0 it was built with.
    EXPECT_EQ(h.attribute("feed-item-i3", "data-thanks-count"), "0");
}

TEST_F(FeedFixture, AFailedThanksChangesNothingAndStaysUsable) {
    // The failures are an error with a message, one without a body, and a 200 answer that lacks
    // thanksCount, which readThanksCount rejects. All three must leave the item alone.
    for (auto [status, body] : std::vector<std::pair<int, std::string>>{
             {500, R"({"message":"Nein"})"}, {404, ""}, {200, R"({"count":4})"}}) {
        SCOPED_TRACE(body);
        show(json::array({item("i1", "NEW_TITLE", title("t1", "A"), user("mia"), "1970-01-02T23:30:00Z", 3)}));
        thank("i1");
        ASSERT_TRUE(h.respond("POST", "/community/feed/i1/thanks", status, body));
        EXPECT_EQ(h.text("feed-thanks-i1"), "🙏 Thanks (3)");
        EXPECT_FALSE(h.disabled("feed-thanks-i1"));
        // The error text belongs to the load alone; a failed thanks must not replace the page with
        // it.
        EXPECT_FALSE(h.has("feed-error"));
        thank("i1");  // still usable
        // A new pending request proves that the press was sent, since the first one has already
        // been answered.
        EXPECT_TRUE(h.transport.findPending("POST", "/community/feed/i1/thanks"));
        // Answers the second press, so that it is not left pending under the same path when the
        // next round starts.
        ASSERT_TRUE(h.respond("POST", "/community/feed/i1/thanks", 500, ""));
    }
}

TEST_F(FeedFixture, WithoutAnAccessTokenTheFeedLoadsButThanksSendsNothing) {
    // Without a session the public feed request still goes out, while the thanks needs a signed-in
    // user.
    h.session.clear();
    show(json::array({item("i1", "NEW_TITLE", title("t1", "A"), user("mia"))}));
    thank("i1");
    // The one request is the load; the press added none, and the button below stays as it was.
    EXPECT_EQ(h.transport.requests().size(), 1u);
    EXPECT_EQ(h.text("feed-thanks-i1"), "🙏 Thanks");
}

TEST_F(FeedFixture, AnswersAfterThePageIsLeftAreDropped) {
    show(json::array({item("i1", "NEW_TITLE", title("t1", "A"), user("mia"))}));
    thank("i1");
    open();  // the page is left and opened afresh: a new load, no thanks recorded
    // The request outlives the view that sent it, so it can still be answered, but its result must
    // not reach the new view.
    ASSERT_TRUE(h.respond("POST", "/community/feed/i1/thanks", 200, R"({"thanksCount":1})"));
    // The new view is still waiting for its own load, untouched by the old answer.
    EXPECT_TRUE(h.has("feed-loading"));
    ASSERT_TRUE(h.respond("GET", "/community/feed?page=1", 200,
        page(json::array({item("i1", "NEW_TITLE", title("t1", "A"), user("mia"), "1970-01-02T23:30:00Z", 1)}))));
    // The 1 comes from the newly loaded page. The button is usable again because thanked ids are
    // kept per view and the earlier view's answer was dropped.
    EXPECT_EQ(h.text("feed-thanks-i1"), "🙏 Thanks (1)");
    EXPECT_FALSE(h.disabled("feed-thanks-i1"));
}

}
}
