/*
 * Runs the friends page against scripted answers and checks both the requests it sends and the
 * markup it shows. Each test opens a page, answers its two list requests, clicks by element id,
 * handler name and row key, and then looks at the transport's record and the rendered text.
 * Request counts are totals since the page was opened: two for the first load, one for an action,
 * two for each reload. Where a second page is needed, a test builds its own FriendsPage beside the
 * fixture, with a separate harness and count.
 */
#include "ui/community/friends_view.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ui/core/view_harness.h"
#include "ui/kit/html.h"

namespace kavrel {
namespace {

using nlohmann::json;

// A null profile leaves the key out entirely, so the record looks like that of a user who has
// none.
json user(const std::string& id, const std::string& name, json profile = nullptr) {
    json record{{"id", id}, {"username", name}};
    if (!profile.is_null())
        record["profile"] = std::move(profile);
    return record;
}

// Each pair is a friendship id and the other user's record. The array keeps the given order, which
// the order checks depend on.
std::string friendsAnswer(std::vector<std::pair<std::string, json>> friends) {
    json list = json::array();
    for (auto& [friendshipId, other] : friends)
        list.push_back({{"friendshipId", friendshipId}, {"friend", std::move(other)}});
    return list.dump();
}

// Same shape as the friends answer, except that the user sits under "from".
std::string requestsAnswer(std::vector<std::pair<std::string, json>> requests) {
    json list = json::array();
    for (auto& [friendshipId, from] : requests)
        list.push_back({{"friendshipId", friendshipId}, {"from", std::move(from)}});
    return list.dump();
}

// One friends page on a scripted service.
struct FriendsPage {
    ViewHarness h;
    // User ids handed to the page's callback, in click order.
    std::vector<std::string> selected;

    void open() {
        // The callback holds this, so the page object must stay in place while the view is
        // mounted.
        h.mount<FriendsView>(h.context, [this](const std::string& id) { selected.push_back(id); });
    }
    // Opens the page with one open request (f1 from u1 "ann") and one friend (f2, u2 "bob").
    void openWithOneOfEach() {
        open();
        answerLists(friendsAnswer({{"f2", user("u2", "bob")}}), requestsAnswer({{"f1", user("u1", "ann")}}));
    }
    // The load lands with the second of these answers; after the first one the page is unchanged.
    void answerLists(const std::string& friends, const std::string& requests) {
        h.respond("GET", "/friends", 200, friends);
        h.respond("GET", "/friends/requests", 200, requests);
    }
    // Counts answered requests as well as open ones.
    std::size_t sent() const { return h.transport.requests().size(); }
};

// Inheriting FriendsPage lets the tests use its members directly.
struct FriendsFixture : ::testing::Test, FriendsPage { };

TEST_F(FriendsFixture, LoadsBothListsTogetherAndShowsThemInTheReceivedOrder) {
    open();
    // Both requests go out at once, without waiting for the first answer.
    ASSERT_EQ(sent(), 2u);
    EXPECT_EQ(h.transport.path(0), "/friends");
    EXPECT_EQ(h.transport.path(1), "/friends/requests");
    EXPECT_EQ(h.text("friends-title"), "Friends");
    EXPECT_EQ(h.text("friends-heading"), "Your friends");  // no count while loading
    EXPECT_EQ(h.text("friends-loading"), "Loading...");

    // Only zoe has a profile, so the two rows cover a given level and avatar as well as the
    // defaults.
    h.respond("GET", "/friends", 200,
        friendsAnswer({{"f2", user("u2", "zoe", {{"level", 7}, {"avatarUrl", "/uploads/avatars/z.webp"}})},
            {"f3", user("u3", "émile")}}));
    EXPECT_TRUE(h.has("friends-loading")) << "applied only once both lists arrived";

    h.respond("GET", "/friends/requests", 200, requestsAnswer({{"f1", user("u1", "ann")}, {"f4", user("u4", "cy")}}));
    EXPECT_FALSE(h.has("friends-loading"));
    EXPECT_EQ(h.text("friends-heading"), "Your friends (2)");
    // The service's order is kept; a dictionary would put émile before zoe.
    EXPECT_EQ(h.texts("friend-name"), (std::vector<std::string>{"zoe", "émile"}));
    // Level 7 comes from the profile, and level 1 is the default for émile, who has none.
    EXPECT_EQ(h.texts("friend-level"), (std::vector<std::string>{"Level 7", "Level 1"}));
    EXPECT_EQ(h.attribute("friend-u2", "data-user-id"), "u2");
    // A friend without a profile shows the initial of the name; one with an avatar shows the picture.
    EXPECT_EQ(h.text(*h.tests("friend-open")[1]), "Éémile" "Level 1");
    // The record holds only the path "/uploads/avatars/z.webp"; the page puts the service's origin
    // in front of it.
    EXPECT_NE(kit::toHtml(*h.find("friend-open-u2")).find("http://service.test/uploads/avatars/z.webp"),
        std::string::npos);

    EXPECT_EQ(h.text("friends-requests-heading"), "Pending requests (2)");
    EXPECT_EQ(h.texts("request-name"), (std::vector<std::string>{"ann", "cy"}));
    // The texts of the row run together without separators: the initial "A", the name "ann", the
    // subline and the two button labels.
    EXPECT_EQ(h.text("friend-request-u1"), "Aannwants to be friends with youAcceptDecline");

    // The click is keyed by the friendship f3, yet the callback must receive the user u3.
    h.click("friend-open-u3", "selectUser", "f3");
    EXPECT_EQ(selected, std::vector<std::string>{"u3"});
    // Opening a profile is left to the callback; the page itself sends nothing.
    EXPECT_EQ(sent(), 2u);
}

TEST_F(FriendsFixture, WithoutRequestsOrFriendsOnlyTheEmptyBoxShows) {
    open();
    // Two empty arrays are a finished load, so the count (0) and the empty box replace the loading
    // line.
    answerLists("[]", "[]");
    EXPECT_FALSE(h.has("friends-requests"));
    EXPECT_FALSE(h.has("friends-requests-heading"));
    EXPECT_EQ(h.text("friends-heading"), "Your friends (0)");
    EXPECT_EQ(h.text("friends-empty"), "No friends yet - find people under \"Find profiles\".");
    EXPECT_EQ(h.attribute("friends-empty", "class"), "empty-box");
}

TEST_F(FriendsFixture, AcceptingReloadsBothListsAndKeepsTheRowBusyUntilThen) {
    openWithOneOfEach();
    h.click("friend-accept-u1", "accept", "f1");
    // Two loads plus the accept make three.
    ASSERT_EQ(sent(), 3u);
    EXPECT_EQ(h.transport.request(2).method, "POST");
    EXPECT_EQ(h.lastPath(), "/friends/f1/accept");
    EXPECT_FALSE(h.transport.request(2).body.has_value());
    // One busy mark covers the row, so declining is blocked while the accept is under way.
    EXPECT_TRUE(h.disabled("friend-accept-u1"));
    EXPECT_TRUE(h.disabled("friend-decline-u1"));
    EXPECT_FALSE(h.disabled("friend-remove-u2")) << "only the acted-on row is busy";

    h.respond("POST", "/friends/f1/accept", 200, "{}");
    // Three plus the two list requests of the reload make five. They go out only after the accept
    // has succeeded.
    ASSERT_EQ(sent(), 5u);
    EXPECT_EQ(h.transport.path(3), "/friends");
    EXPECT_EQ(h.transport.path(4), "/friends/requests");
    EXPECT_TRUE(h.disabled("friend-accept-u1")) << "the action waits for its reload";

    // The friendship f1 moves from the requests to the friends under the same id.
    answerLists(friendsAnswer({{"f2", user("u2", "bob")}, {"f1", user("u1", "ann")}}), "[]");
    EXPECT_FALSE(h.has("friends-requests"));
    EXPECT_EQ(h.texts("friend-name"), (std::vector<std::string>{"bob", "ann"}));
    // f1 is still the id of the last action, but with the load finished it no longer counts as
    // busy, so its new row can be used at once.
    EXPECT_FALSE(h.disabled("friend-remove-u1"));
    EXPECT_FALSE(h.has("friends-error"));
}

TEST_F(FriendsFixture, DecliningSendsTheDeclineRequest) {
    openWithOneOfEach();
    // The section has no handler of its own; the handler name and the key f1 pick the button
    // inside it.
    h.click("friends-requests", "decline", "f1");
    EXPECT_EQ(h.transport.requests().back().method, "POST");
    EXPECT_EQ(h.lastPath(), "/friends/f1/decline");
    EXPECT_FALSE(h.transport.requests().back().body.has_value());
    h.respond("POST", "/friends/f1/decline", 200, "{}");
    answerLists(friendsAnswer({{"f2", user("u2", "bob")}}), "[]");
    EXPECT_FALSE(h.has("friends-requests"));
    EXPECT_EQ(h.texts("friend-name"), std::vector<std::string>{"bob"});
}

TEST_F(FriendsFixture, RemovingAsksFirstAndDecliningSendsNothing) {
    openWithOneOfEach();
    // Only the first question is scripted, with a no. The second click below finds no scripted
    // answer left and counts as confirmed.
    h.page.confirmAnswers = {false};
    h.click("friend-remove-u2", "remove", "f2");
    EXPECT_EQ(h.page.confirmTexts, std::vector<std::string>{"Really remove this friend?"});
    // Still just the two requests of the first load.
    EXPECT_EQ(sent(), 2u);
    EXPECT_FALSE(h.disabled("friend-remove-u2"));

    h.click("friend-remove-u2", "remove", "f2");
    // The question is asked again for every click; the earlier no isn't remembered.
    EXPECT_EQ(h.page.confirmTexts.size(), 2u);
    EXPECT_EQ(h.transport.requests().back().method, "DELETE");
    EXPECT_EQ(h.lastPath(), "/friends/f2");
    EXPECT_TRUE(h.disabled("friend-remove-u2"));
    h.respond("DELETE", "/friends/f2", 200, "{}");
    // The last friend is gone while ann's request remains, so the empty box belongs to the friends
    // list alone.
    answerLists("[]", requestsAnswer({{"f1", user("u1", "ann")}}));
    EXPECT_EQ(h.text("friends-heading"), "Your friends (0)");
    EXPECT_TRUE(h.has("friends-empty"));
}

TEST_F(FriendsFixture, AFailedActionShowsTheMessageOrItsFallbackAndLeavesTheRowsUsable) {
    struct Case {
        std::string id, handler, key, method, path, body, shown;
    };
    // The first three cases send an empty message, which counts as none and brings up each
    // action's own fallback. The last one shows that a filled message wins over the fallback.
    const std::vector<Case> cases = {
        {"friend-accept-u1", "accept", "f1", "POST", "/friends/f1/accept", R"({"message":""})", "Annehmen fehlgeschlagen"},
        {"friend-decline-u1", "decline", "f1", "POST", "/friends/f1/decline", R"({"message":""})", "Ablehnen fehlgeschlagen"},
        {"friend-remove-u2", "remove", "f2", "DELETE", "/friends/f2", R"({"message":""})", "Entfernen fehlgeschlagen"},
        {"friend-accept-u1", "accept", "f1", "POST", "/friends/f1/accept", R"({"message":"Schon befreundet"})",
            "Schon befreundet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.body);
        // A fresh page per case keeps an earlier error out of the next one and lets the count
        // start at two.
        FriendsPage fixture;
        auto& page = fixture.h;
        fixture.openWithOneOfEach();
        page.click(c.id, c.handler, c.key);
        ASSERT_TRUE(page.respond(c.method, c.path, 409, c.body));
        EXPECT_EQ(page.text("friends-error"), c.shown);
        // Two loads and the action.
        EXPECT_EQ(page.transport.requests().size(), 3u) << "no reload after a failure";
        // A failed action is neither sending nor done, so the row can be tried again at once.
        EXPECT_FALSE(page.disabled(c.id));
        EXPECT_EQ(page.texts("request-name"), std::vector<std::string>{"ann"});
        EXPECT_EQ(page.texts("friend-name"), std::vector<std::string>{"bob"});
    }
}

TEST_F(FriendsFixture, ALoadFailureReplacesNeitherListAndTheErrorStays) {
    open();
    h.respond("GET", "/friends", 200, friendsAnswer({{"f2", user("u2", "bob")}}));
    // One good and one failed answer make the whole load fail; bob, who did arrive, must not
    // appear.
    h.respond("GET", "/friends/requests", 500, R"({"message":""})");
    EXPECT_EQ(h.text("friends-error"), "Fehler beim Laden");
    EXPECT_TRUE(h.has("friends-loading")) << "the friend list was not replaced either";
    EXPECT_EQ(h.text("friends-heading"), "Your friends");


    // A failed reload after an action keeps both lists; a later successful one replaces them, and the error stays.
    FriendsPage later;
    later.openWithOneOfEach();
    later.h.click("friend-accept-u1", "accept", "f1");
    later.h.respond("POST", "/friends/f1/accept", 200, "{}");
    // The friends request fails, and the empty request list that follows would have removed ann
    // had it been applied alone.
    later.h.respond("GET", "/friends", 503, R"({"message":"Wartung"})");
    later.h.respond("GET", "/friends/requests", 200, "[]");
    EXPECT_EQ(later.h.text("friends-error"), "Wartung");
    EXPECT_EQ(later.h.texts("request-name"), std::vector<std::string>{"ann"}) << "kept, not replaced";
    // The accept succeeded, but its reload has ended with an error, so nothing is left for the row
    // to wait for.
    EXPECT_FALSE(later.h.disabled("friend-accept-u1"));

    // This action and its reload both succeed, which replaces the lists but leaves the earlier
    // load error standing.
    later.h.click("friend-decline-u1", "decline", "f1");
    later.h.respond("POST", "/friends/f1/decline", 200, "{}");
    later.answerLists(friendsAnswer({{"f2", user("u2", "bob")}}), "[]");
    EXPECT_FALSE(later.h.has("friends-requests"));
    EXPECT_EQ(later.h.text("friends-error"), "Wartung") << "a later success does not clear the page error";
}

TEST_F(FriendsFixture, OnlyTheLatestReloadLands) {
    open();
    answerLists(friendsAnswer({{"f2", user("u2", "bob")}, {"f3", user("u3", "cy")}}), "[]");
    // Two removals overlap: the second starts before the first is answered. In the transport's
    // record 0 and 1 are the first load, 2 and 3 the deletes, 4 and 5 reload A, 6 and 7 reload B.
    h.click("friend-remove-u2", "remove", "f2");
    h.click("friend-remove-u3", "remove", "f3");
    h.respond("DELETE", "/friends/f2", 200, "{}");  // reload A
    h.respond("DELETE", "/friends/f3", 200, "{}");  // reload B
    // The first load, A and B asked for the friends once each.
    ASSERT_EQ(h.transport.countOf("GET", "/friends"), 3u);
    // B answers first with the final state; A's older answer arrives afterwards and must not replace it.
    h.transport.respond(6, 200, "[]");
    h.transport.respond(7, 200, "[]");
    // Answers given by index go straight to the transport, so the harness is settled by hand
    // before the page is read.
    h.settle();
    EXPECT_EQ(h.text("friends-heading"), "Your friends (0)");
    // This older answer still lists cy. If it landed, the heading would go back to (1).
    h.transport.respond(4, 200, friendsAnswer({{"f3", user("u3", "cy")}}));
    h.transport.respond(5, 200, "[]");
    h.settle();
    EXPECT_EQ(h.text("friends-heading"), "Your friends (0)");
    EXPECT_FALSE(h.has("friends-error"));
}

TEST_F(FriendsFixture, AnAnswerAfterThePageIsGoneIsDropped) {
    openWithOneOfEach();
    h.click("friend-accept-u1", "accept", "f1");
    // A new page takes the place of the old one while the accept is still unanswered.
    h.mount<FriendsView>(h.context, [](const std::string&) { });
    // Taken after the mount, so the new page's own two requests are already counted and only a
    // reload by the old page could raise the number.
    const auto sentBefore = sent();
    EXPECT_TRUE(h.respond("POST", "/friends/f1/accept", 200, "{}"));
    EXPECT_EQ(sent(), sentBefore) << "no reload from the page that is gone";
    EXPECT_TRUE(h.has("friends-loading")) << "the new page shows its own state";
}

TEST_F(FriendsFixture, WithoutAnAccessTokenNothingIsSent) {
    h.session.clear();
    open();
    EXPECT_EQ(sent(), 0u);
    // With no request there is no answer and no error either, so the page stays at its loading
    // line.
    EXPECT_TRUE(h.has("friends-loading"));

    FriendsPage signedIn;
    signedIn.openWithOneOfEach();
    // The token goes away after the lists were loaded, so the rows are there to click but neither
    // action may send. The removal's question is confirmed and still nothing follows.
    signedIn.h.session.clear();
    signedIn.h.click("friend-accept-u1", "accept", "f1");
    signedIn.h.click("friend-remove-u2", "remove", "f2");
    EXPECT_EQ(signedIn.sent(), 2u);
    // An action that wasn't sent leaves no busy mark behind.
    EXPECT_FALSE(signedIn.h.disabled("friend-accept-u1"));
}

TEST_F(FriendsFixture, MarkupInNamesIsShownAsText) {
    // The named delimiter is needed because the text contains )" itself, which would end a plain
    // raw string.
    const std::string hostile = R"html(<img src=x onerror="alert(1)">)html";
    open();
    answerLists(friendsAnswer({{"f2", user("u2", hostile)}}), requestsAnswer({{"f1", user("u1", hostile)}}));
    // The node's text keeps the name unchanged; escaping happens when the tree is written as HTML,
    // which the last check looks at.
    EXPECT_EQ(h.texts("friend-name"), std::vector<std::string>{hostile});
    EXPECT_EQ(h.texts("request-name"), std::vector<std::string>{hostile});
    EXPECT_EQ(kit::toHtml(*h.find("friends")).find("<img src=x"), std::string::npos);
}

TEST_F(FriendsFixture, TolerantReadingOfTheLists) {
    // Elements without their id or their user are left out; a list of another shape is a failure.
    auto friends = parseFriendships(json::parse(
        R"([{"friendshipId":7,"friend":{"id":"u1","username":"a"}},{"friend":{"id":"u2"}},{"friendshipId":"f3"}])"));
    // Only the first of the three elements stays: the second has no friendship id and the third no
    // user. Its numeric id 7 is read as the string "7".
    ASSERT_EQ(friends.size(), 1u);
    EXPECT_EQ(friends[0].friendshipId, "7");
    EXPECT_EQ(friends[0].friendUser.username, "a");

    open();
    // Status 200 with an object where an array belongs is treated as a failed load, with a message
    // about the answer's form instead of the page's load fallback.
    h.respond("GET", "/friends", 200, R"({"items":[]})");
    h.respond("GET", "/friends/requests", 200, "[]");
    EXPECT_EQ(h.text("friends-error"), "Ungültige Antwort des Servers");
    EXPECT_TRUE(h.has("friends-loading"));
}

}
}
