/*
 * Runs the group page against scripted answers and checks its requests, its markup and its calls
 * back to the parent. Tests build JSON records with small helpers, answer the three requests of a
 * load and then click through the picker, the header actions or the shared titles. The counts
 * backs and selectedTitles stand in for the parent, so leaving the page shows up as a number and
 * not as a closed view. Request totals include the first load, which makes three, and each reload
 * adds three more. The ownership and candidate functions are also tested directly, without a page.
 */
#include "ui/community/group_view.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ui/core/view_harness.h"
#include "ui/kit/html.h"

namespace kavrel {
namespace {

using nlohmann::json;

// The membership's id comes first and the user's second; the page uses the former as key and the
// latter for comparisons.
json member(const std::string& membershipId, const std::string& userId, const std::string& name,
    const std::string& role = "MEMBER") {
    return {{"id", membershipId}, {"role", role}, {"user", {{"id", userId}, {"username", name}}}};
}

// One element of the /friends answer, where the other user sits under "friend".
json friendship(const std::string& friendshipId, const std::string& userId, const std::string& name) {
    return {{"friendshipId", friendshipId}, {"friend", {{"id", userId}, {"username", name}}}};
}

// The sharer's user id is made from the name, so "bob" becomes "u-bob". The type is fixed to a
// series.
json post(const std::string& id, const std::string& titleId, const std::string& title, json note, const std::string& by) {
    json record{{"id", id}, {"mediaTitle", {{"id", titleId}, {"type", "SERIES"}, {"originalTitle", title}}},
        {"user", {{"id", "u-" + by}, {"username", by}}}};
    // null leaves the key out, while "" is kept as an empty note; both forms occur in the tests.
    if (!note.is_null())
        record["note"] = std::move(note);
    return record;
}

// Members: me (u1, owner unless told otherwise) and bob (u2). Friends: bob (u2) and cy (u3).
json detail(const std::string& myRole = "OWNER") {
    // bob takes the role left over, so there is one owner whichever role is passed.
    return {{"id", "g1"}, {"name", "Anime Nights"}, {"description", "Fridays"},
        {"members", json::array({member("m1", "u1", "me", myRole), member("m2", "u2", "bob",
                        myRole == "OWNER" ? "MEMBER" : "OWNER")})}};
}
// bob is already a member in detail(), which leaves cy as the only candidate for the picker.
const json kFriends = json::array({friendship("f2", "u2", "bob"), friendship("f3", "u3", "cy")});

struct GroupPage {
    ViewHarness h;
    // How often the page asked to be closed.
    int backs = 0;
    std::vector<std::string> selectedTitles;

    GroupView::Callbacks callbacks() {
        // The order follows the struct's fields: back first, then the selected title. Both
        // closures hold this, so the page object must not move.
        return {[this] { ++backs; }, [this](const std::string& id) { selectedTitles.push_back(id); }};
    }
    // The user is u1 throughout, matching "me" in detail(). The view is returned for the test that
    // changes its inputs.
    GroupView& open(const std::string& groupId = "g1") {
        return h.mount<GroupView>(h.context, groupId, std::string("u1"), callbacks());
    }
    // The page changes with the last of the three answers, when the load is complete.
    void answer(const std::string& groupId, const json& group, const json& posts, const json& friends) {
        h.respond("GET", "/groups/" + groupId, 200, group.dump());
        h.respond("GET", "/groups/" + groupId + "/posts", 200, posts.dump());
        h.respond("GET", "/friends", 200, friends.dump());
    }
    // Leaves the page loaded with three requests sent, the number later counts build on.
    void openLoaded(const std::string& myRole = "OWNER", const json& posts = json::array()) {
        open();
        answer("g1", detail(myRole), posts, kFriends);
    }
    std::size_t sent() const { return h.transport.requests().size(); }
};

struct GroupFixture : ::testing::Test, GroupPage { };

TEST_F(GroupFixture, LoadsGroupPostsAndFriendsTogether) {
    open();
    // All three go out together; none waits for another's answer.
    ASSERT_EQ(sent(), 3u);
    EXPECT_EQ(h.transport.path(0), "/groups/g1");
    EXPECT_EQ(h.transport.path(1), "/groups/g1/posts");
    EXPECT_EQ(h.transport.path(2), "/friends");
    EXPECT_EQ(h.text("group-back"), "← Back");
    EXPECT_EQ(h.text("group-loading"), "Loading...");

    h.respond("GET", "/groups/g1", 200, detail().dump());
    h.respond("GET", "/groups/g1/posts", 200, "[]");
    EXPECT_TRUE(h.has("group-loading")) << "applied only once all three arrived";
    h.respond("GET", "/friends", 200, kFriends.dump());

    EXPECT_EQ(h.text("group-name"), "Anime Nights");
    EXPECT_EQ(h.text("group-description"), "Fridays");
    EXPECT_EQ(h.text("group-members-heading"), "Members (2)");
    EXPECT_EQ(h.texts("member-name"), (std::vector<std::string>{"me", "bob"}));
    // Two members but one crown, since only u1 holds the owner role.
    EXPECT_EQ(h.tests("member-crown").size(), 1u);
    // The chip's texts run together: the initial "M", the name "me" and the crown.
    EXPECT_EQ(h.text(*h.tests("group-member")[0]), "Mme👑");
    EXPECT_EQ(h.text("group-posts-heading"), "Shared titles (0)");
    EXPECT_EQ(h.text("group-posts-empty"),
        "Nothing shared yet - send a title from search or your library to this group!");

    h.click("group-back", "back");
    EXPECT_EQ(backs, 1);
}

TEST_F(GroupFixture, TheOwnerDeletesAndEveryoneElseLeaves) {
    openLoaded("OWNER");
    EXPECT_EQ(h.text("group-delete"), "Delete group");
    EXPECT_FALSE(h.has("group-leave"));
    EXPECT_EQ(h.text("group-add-friend"), "+ Add friend");

    // A second page with its own harness, because the role is part of the loaded answer.
    GroupPage memberPage;
    memberPage.openLoaded("MEMBER");
    EXPECT_EQ(memberPage.h.text("group-leave"), "Leave group");
    EXPECT_FALSE(memberPage.h.has("group-delete"));
    // Adding friends is open to members too, not just to the owner.
    EXPECT_TRUE(memberPage.h.has("group-add-friend"));
}

TEST_F(GroupFixture, OwnershipAndCandidatesFollowTheMembers) {
    GroupDetail group;
    group.members = {{"m1", "OWNER", {"u1", "me", std::nullopt}}, {"m2", "MEMBER", {"u2", "bob", std::nullopt}}};
    // Covers the owner, a member without the role, a stranger and an empty id, which matches
    // nobody here.
    EXPECT_TRUE(isGroupOwner(group, "u1"));
    EXPECT_FALSE(isGroupOwner(group, "u2"));
    EXPECT_FALSE(isGroupOwner(group, "u9"));
    EXPECT_FALSE(isGroupOwner(group, ""));

    // bob, the one member, stands between the two others, so the result shows that he is skipped
    // and that the order of the rest is kept.
    std::vector<Friendship> friends = {{"f3", {"u3", "cy", std::nullopt}}, {"f2", {"u2", "bob", std::nullopt}},
        {"f4", {"u4", "di", std::nullopt}}};
    auto candidates = memberCandidates(group, friends);
    ASSERT_EQ(candidates.size(), 2u);
    EXPECT_EQ(candidates[0].friendUser.id, "u3");
    EXPECT_EQ(candidates[1].friendUser.id, "u4");
    EXPECT_TRUE(memberCandidates(group, {}).empty());
}

TEST_F(GroupFixture, AddingAFriendSendsItsIdClosesThePickerAndReloads) {
    openLoaded();
    EXPECT_FALSE(h.has("group-picker"));
    h.click("group-add-friend", "togglePicker");
    // bob is a friend as well but already belongs to the group, so he isn't offered.
    EXPECT_EQ(h.texts("group-candidate"), std::vector<std::string>{"cy"});

    h.click("group-candidate-u3", "addMember", "u3");
    // Three for the load and one for the add.
    ASSERT_EQ(sent(), 4u);
    EXPECT_EQ(h.transport.requests().back().method, "POST");
    EXPECT_EQ(h.lastPath(), "/groups/g1/members");
    EXPECT_EQ(h.lastBody(), R"({"userId":"u3"})");
    h.respond("POST", "/groups/g1/members", 201, "{}");
    // The picker closes with the add's success, before the reload is answered.
    EXPECT_FALSE(h.has("group-picker"));
    // Four plus the three requests of the reload make seven.
    ASSERT_EQ(sent(), 7u);

    json grown = detail();
    // The new member becomes visible only because the reloaded group contains it; the page adds
    // nothing on its own.
    grown["members"].push_back(member("m3", "u3", "cy"));
    answer("g1", grown, json::array(), kFriends);
    EXPECT_EQ(h.texts("member-name"), (std::vector<std::string>{"me", "bob", "cy"}));
    // The add closed the picker, so this click opens it again. With bob and cy both members no
    // candidate is left.
    h.click("group-add-friend", "togglePicker");
    EXPECT_EQ(h.text("group-all-added"), "All your friends are already in this group.");
    EXPECT_TRUE(h.tests("group-candidate").empty());
}

TEST_F(GroupFixture, WithoutFriendsThePickerSaysAllAreAdded) {
    open();
    // An empty friend list leads to the same text as a list whose friends are all members.
    answer("g1", detail(), json::array(), json::array());
    h.click("group-add-friend", "togglePicker");
    EXPECT_EQ(h.text("group-all-added"), "All your friends are already in this group.");
    // The same button closes the picker again, without any request.
    h.click("group-add-friend", "togglePicker");
    EXPECT_FALSE(h.has("group-picker"));
}

TEST_F(GroupFixture, AFailedAddKeepsThePickerOpenAndTheNextAddClearsTheError) {
    openLoaded();
    h.click("group-add-friend", "togglePicker");
    h.click("group-candidate-u3", "addMember", "u3");
    // An empty message counts as none, so the page's fallback is shown.
    h.respond("POST", "/groups/g1/members", 403, R"({"message":""})");
    EXPECT_EQ(h.text("group-error"), "Hinzufügen fehlgeschlagen");
    EXPECT_TRUE(h.has("group-picker"));
    // No reload after a failed add.
    EXPECT_EQ(sent(), 4u);

    // The picker is still open, so the candidate can be clicked again. The old error must vanish
    // as soon as the new request starts, before its answer.
    h.click("group-candidate-u3", "addMember", "u3");
    EXPECT_FALSE(h.has("group-error"));
    h.respond("POST", "/groups/g1/members", 409, R"({"message":"Schon Mitglied"})");
    EXPECT_EQ(h.text("group-error"), "Schon Mitglied");
}

TEST_F(GroupFixture, LeavingAndDeletingAskFirstAndGoBackOnSuccess) {
    struct Case {
        std::string role, id, handler, question, method, path, fallback;
    };
    // Leaving removes the user's own membership at /members/me, while deleting addresses the group
    // itself. Everything else runs the same way in both cases.
    const std::vector<Case> cases = {
        {"MEMBER", "group-leave", "leaveGroup", "Really leave this group?", "DELETE", "/groups/g1/members/me",
            "Verlassen fehlgeschlagen"},
        {"OWNER", "group-delete", "deleteGroup", "Really delete this group permanently?", "DELETE", "/groups/g1",
            "Löschen fehlgeschlagen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        GroupPage page;
        // The role decides which of the two buttons exists.
        page.openLoaded(c.role);
        // Just the first question gets a scripted no; the later clicks in this loop count as
        // confirmed.
        page.h.page.confirmAnswers = {false};
        page.h.click(c.id, c.handler);
        EXPECT_EQ(page.h.page.confirmTexts, std::vector<std::string>{c.question});
        EXPECT_EQ(page.sent(), 3u) << "nothing sent when declined";

        page.h.click(c.id, c.handler);
        // Three for the load and one for the action, with the declined click adding none.
        ASSERT_EQ(page.sent(), 4u);
        EXPECT_EQ(page.h.transport.requests().back().method, c.method);
        EXPECT_EQ(page.h.lastPath(), c.path);
        page.h.respond(c.method, c.path, 500, R"({"message":""})");
        EXPECT_EQ(page.h.text("group-error"), c.fallback);
        // A failure must keep the page open; the count rises only after the successful third try
        // below.
        EXPECT_EQ(page.backs, 0);

        // After a failure the button works again, and now the server's own message replaces the
        // fallback.
        page.h.click(c.id, c.handler);
        page.h.respond(c.method, c.path, 403, R"({"message":"Nicht erlaubt"})");
        EXPECT_EQ(page.h.text("group-error"), "Nicht erlaubt");

        page.h.click(c.id, c.handler);
        page.h.respond(c.method, c.path, 200, "{}");
        EXPECT_EQ(page.backs, 1);
    }
}

TEST_F(GroupFixture, SharedTitlesOpenTheirCataloguePage) {
    // The three notes are a text, an empty string and none at all, so only the first may appear.
    json posts = json::array({post("p1", "t7", "Frieren", "Must watch!", "bob"), post("p2", "t8", "Mushishi", "", "me"),
        post("p3", "t9", "Aria", nullptr, "cy")});
    // Only the first title gets a translation and a cover. The others show the fallbacks: the
    // original title and a letter in place of the picture.
    posts[0]["mediaTitle"]["translations"] = json::array({{{"language", "en"}, {"title", "Frieren EN"}}});
    posts[0]["mediaTitle"]["coverUrl"] = "/uploads/covers/f.webp";
    openLoaded("OWNER", posts);
    EXPECT_EQ(h.text("group-posts-heading"), "Shared titles (3)");
    EXPECT_EQ(h.texts("post-title"), (std::vector<std::string>{"Frieren EN", "Mushishi", "Aria"}));
    EXPECT_EQ(h.texts("post-type"), (std::vector<std::string>{"Series", "Series", "Series"}));
    EXPECT_EQ(h.texts("post-note"), std::vector<std::string>{"„Must watch!“"}) << "no quotation marks without a note";
    EXPECT_EQ(h.texts("post-shared-by"), (std::vector<std::string>{"Shared by bob", "Shared by me", "Shared by cy"}));
    // The stored path is completed with the service's origin.
    EXPECT_NE(kit::toHtml(*h.tests("group-post")[0]).find("http://service.test/uploads/covers/f.webp"),
        std::string::npos);
    // Frieren has a picture, so the first letter cover belongs to Mushishi.
    EXPECT_EQ(h.text(*h.tests("cover-letter")[0]), "M");

    // The list has no handler of its own; the key p2 picks the row. The callback gets the title
    // t8, not the post's id.
    h.click("group-post-list", "selectTitle", "p2");
    EXPECT_EQ(selectedTitles, std::vector<std::string>{"t8"});
}

TEST_F(GroupFixture, ALoadFailureReplacesPartsBeforeOrAfterTheFirstSuccess) {
    open();
    // The other two answers succeed, yet the load as a whole fails and its error takes the place
    // of the loading line.
    h.respond("GET", "/groups/g1", 404, R"({"message":"Gruppe nicht gefunden"})");
    h.respond("GET", "/groups/g1/posts", 200, "[]");
    h.respond("GET", "/friends", 200, "[]");
    EXPECT_EQ(h.text("group-error"), "Gruppe nicht gefunden");
    EXPECT_FALSE(h.has("group-loading"));
    EXPECT_FALSE(h.has("group-members"));
    // The way back must exist even when the group can't be shown.
    EXPECT_TRUE(h.has("group-back"));

    // After a success, a failed reload (here after an add) keeps the data and shows the error above the members.
    GroupPage later;
    later.openLoaded();
    later.h.click("group-add-friend", "togglePicker");
    later.h.click("group-candidate-u3", "addMember", "u3");
    later.h.respond("POST", "/groups/g1/members", 201, "{}");
    later.h.respond("GET", "/groups/g1", 200, detail().dump());
    later.h.respond("GET", "/groups/g1/posts", 200, "[]");
    // The add and two of the three answers succeed; the failed friend list alone is enough to
    // discard the new load and keep the old data.
    later.h.respond("GET", "/friends", 500, R"({"message":""})");
    EXPECT_EQ(later.h.text("group-error"), "Fehler beim Laden");
    EXPECT_EQ(later.h.texts("member-name"), (std::vector<std::string>{"me", "bob"}));
    EXPECT_EQ(later.h.text("group-name"), "Anime Nights");
}

TEST_F(GroupFixture, AnotherGroupIdStartsOverAndTheOldAnswersDoNotLand) {
    auto& view = open("g1");
    // The root hands the view another group while the first one still loads.
    view.setInputs(h.context, "g2", "u1", callbacks());
    // The test plays the parent here, so it asks for the new drawing itself.
    view.invalidate();
    h.settle();
    EXPECT_TRUE(h.has("group-loading"));
    // Three requests for g1, still unanswered, and three for g2, which start at index 3.
    ASSERT_EQ(sent(), 6u);
    EXPECT_EQ(h.transport.path(3), "/groups/g2");
    json other = detail();
    other["name"] = "Second";
    // Both loads asked for /friends and get the same list, so it doesn't matter which of the two
    // is answered first.
    answer("g2", other, json::array(), kFriends);
    // The late answers for g1 carry the name "Anime Nights"; the heading must stay at "Second".
    answer("g1", detail(), json::array(), kFriends);
    EXPECT_EQ(h.text("group-name"), "Second");

    view.setInputs(h.context, "g2", "u1", callbacks());  // the same group: nothing sent again
    h.settle();
    EXPECT_EQ(sent(), 6u);
}

TEST_F(GroupFixture, AnswersAfterThePageIsGoneAreDropped) {
    openLoaded("MEMBER");
    // The question counts as confirmed, so the leave is sent and stays open while an add is
    // started beside it.
    h.click("group-leave", "leaveGroup");
    h.click("group-add-friend", "togglePicker");
    h.click("group-candidate-u3", "addMember", "u3");
    // The next page gets empty callbacks, so only the old page could raise backs.
    h.runtime.mount<GroupView>(h.context, std::string("g2"), std::string("u1"), GroupView::Callbacks{});
    h.settle();
    // Taken once the new page has sent its own load, so a higher number could only come from the
    // old page.
    const auto sentBefore = sent();
    EXPECT_TRUE(h.respond("DELETE", "/groups/g1/members/me", 200, "{}"));
    EXPECT_TRUE(h.respond("POST", "/groups/g1/members", 201, "{}"));
    EXPECT_EQ(backs, 0);
    EXPECT_EQ(sent(), sentBefore) << "no reload from the page that is gone";
}

TEST_F(GroupFixture, WithoutAnAccessTokenNothingIsSent) {
    h.session.clear();
    open();
    EXPECT_EQ(sent(), 0u);
    // No request means no answer and no error, and the loading line stays.
    EXPECT_TRUE(h.has("group-loading"));

    GroupPage signedOut;
    signedOut.openLoaded("MEMBER");
    // The session ends after the load, so the buttons are still there but adding and leaving send
    // nothing.
    signedOut.h.session.clear();
    signedOut.h.click("group-add-friend", "togglePicker");
    signedOut.h.click("group-candidate-u3", "addMember", "u3");
    signedOut.h.click("group-leave", "leaveGroup");
    EXPECT_EQ(signedOut.sent(), 3u);
    // An action that was never sent isn't a success, so the page doesn't ask to be closed.
    EXPECT_EQ(signedOut.backs, 0);
}

TEST_F(GroupFixture, MarkupInNamesAndNotesIsShownAsText) {
    const std::string hostile = R"html(<script>alert("x")</script>)html";
    json group = detail();
    group["name"] = hostile;
    group["members"][1]["user"]["username"] = hostile;
    open();
    // The same markup stands in the group's name, a member's name, a title, a note and a friend's
    // name.
    answer("g1", group, json::array({post("p1", "t1", hostile, hostile, "bob")}),
        json::array({friendship("f9", "u9", hostile)}));
    // The friend's name is drawn only inside the open picker.
    h.click("group-add-friend", "togglePicker");
    EXPECT_EQ(h.text("group-name"), hostile);
    EXPECT_EQ(h.texts("group-candidate"), std::vector<std::string>{hostile});
    // The view adds the quotation marks and leaves the note itself unchanged.
    EXPECT_EQ(h.texts("post-note"), std::vector<std::string>{"„" + hostile + "“"});
    // Searching the HTML of the whole page covers every place where the text appears.
    EXPECT_EQ(kit::toHtml(*h.find("group")).find("<script>"), std::string::npos);
}

}
}
