/*
 * Drives the role page from the outside: events go in through a harness, requests are answered by
 * hand, and the rendered tree is read back by element id. Each fixture test opens the page first,
 * and those that need rows then load them with an answered search. An answer arrives only when the
 * test gives it, so requests can be held open, answered in another order, or outlived by their
 * page. A test may therefore read the state between a request and its reply, which is where most
 * of the page's rules apply.
 */
#include "ui/contrib/user_roles_view.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ui/core/view_harness.h"
#include "ui/kit/html.h"

namespace kavrel {
namespace {

using nlohmann::json;
using Texts = std::vector<std::string>;

json managedUser(const std::string& id, const std::string& username, const std::string& role,
    json profile = nullptr) {
    json user = {{"id", id}, {"username", username}, {"email", username + "@example.org"}, {"role", role}};
    // Without a profile the key is left out altogether instead of being sent as null.
    if (!profile.is_null())
        user["profile"] = std::move(profile);
    return user;
}

struct UserRolesFixture : ::testing::Test {
    ViewHarness h;
    // Counted up before each hand-built message, so the first carries 1001 and a later choice has
    // a higher number than the one before.
    std::uint64_t inputSequence = 1000;

    void open() { h.mount<UserRolesView>(h.context); }
    // Carries the text in the submit event's form field "q", with no input event before it, so the
    // page has to take the query from the form.
    void submit(const std::string& text) {
        kit::Event form;
        form.form = {{"q", text}};
        h.event("user-search-form", "search", form);
    }
    void showUsers(const json& list) {
        // "an" has two characters, just enough to be sent. Tests that count requests must include
        // this one.
        submit("an");
        // A failed ASSERT_TRUE returns from this helper only; the test that called it goes on.
        ASSERT_TRUE(h.respond("GET", "/admin/users/search?q=an", 200, list.dump()));
    }
    // The user picks `role` in the selector of user `id`, as the page reports a change of a control.
    void choose(const std::string& id, const std::string& role) {
        // The user id names the row that is meant, while the chosen role travels as the event's
        // value.
        kit::EventMessage message{h.viewOf("user-role-select-" + id), "chooseRole", id, {}, ++inputSequence};
        message.event.value = role;
        h.runtime.dispatch(message);
        // Settled before returning, since the tests read the tree straight after a choice.
        h.settle();
    }
    // What the selector of user `id` shows: the value the page was last told or the user entered.
    std::string shownRole(const std::string& id) const {
        // Reads the live property and not the attribute of the same name. A user without a
        // selector gives "<no selector>", so a comparison fails with a readable text instead of
        // following a null pointer.
        const kit::Node* control = h.find("user-role-select-" + id);
        const std::string* value = control ? control->property("value") : nullptr;
        return value ? *value : "<no selector>";
    }
    // The badge follows the role the service confirmed, so it differs from shownRole() while a
    // change is under way.
    std::string badge(const std::string& id) const { return h.text("user-role-badge-" + id); }
};

TEST(UserRolesTables, BadgeColoursAndOfferedRoles) {
    struct Case {
        std::string role;
        std::string classes;
    };
    // Needs no view. "GUEST" stands for a role the table lacks: it keeps the two base classes and
    // gets no third one.
    for (const auto& c : std::vector<Case>{{"USER", "badge role-badge role-user"},
             {"MODERATOR", "badge role-badge role-moderator"}, {"ADMIN", "badge role-badge role-admin"},
             {"HEADADMIN", "badge role-badge role-headadmin"}, {"GUEST", "badge role-badge"}, {"", "badge role-badge"}})
        EXPECT_EQ(roleBadgeClasses(c.role), c.classes) << c.role;

    Texts offered;
    // Joins value and label so that one comparison covers the pairs and their order. The labels
    // are asked for in "en" and are still the German words.
    for (const auto& choice : assignableRoles())
        offered.push_back(std::string(choice.value) + "=" + translate(choice.labelKey, "en"));
    EXPECT_EQ(offered, (Texts{"USER=Nutzer", "MODERATOR=Moderator", "ADMIN=Admin"}));
    EXPECT_TRUE(isProtectedRole("HEADADMIN"));
    EXPECT_FALSE(isProtectedRole("ADMIN"));
}

TEST_F(UserRolesFixture, OpensWithTheFormFocusedAndSendsNothing) {
    open();
    // Opening must not search by itself; the first request waits for a submit.
    EXPECT_TRUE(h.transport.requests().empty());
    EXPECT_EQ(h.text("user-roles-title"), "Nutzer verwalten");
    EXPECT_EQ(h.text("user-roles-intro"), "Suche nach Benutzername oder E-Mail, um die Rolle eines Nutzers zu ändern.");
    EXPECT_EQ(h.attribute("user-search-input", "placeholder"), "Benutzername oder E-Mail...");
    EXPECT_EQ(h.attribute("user-search-input", "autofocus"), "");
    EXPECT_EQ(h.text("user-search-submit"), "Suchen");
    // Not having searched is different from having found nothing: neither the list nor the empty
    // message may appear before an answer.
    EXPECT_FALSE(h.has("user-roles-empty"));
    EXPECT_FALSE(h.has("user-roles-list"));
    EXPECT_FALSE(h.has("user-roles-error"));
}

TEST_F(UserRolesFixture, SearchNeedsTwoCharactersBesideBlanksAndSendsTheTextAsTyped) {
    open();
    struct Case {
        std::string text;
        std::string path;  // empty: nothing is sent
    };
    // Characters are counted, not bytes: "ä" takes two bytes in UTF-8 but is one character and is
    // not sent, while "äb" is. The wide blank U+3000 and the no-break space U+00A0 count as blanks
    // too. Trimming serves the count only, so " an " goes out with both blanks as %20.
    for (const auto& c : std::vector<Case>{{"a", ""}, {"   a  ", ""}, {"ä", ""}, {"", ""}, {"\u3000a\u00a0", ""},
             {"an", "/admin/users/search?q=an"},
             {" an ", "/admin/users/search?q=%20an%20"}, {"äb", "/admin/users/search?q=%C3%A4b"},
             {"a&b=c", "/admin/users/search?q=a%26b%3Dc"}}) {
        // The harness keeps the requests of all cases, so each case is measured against the count
        // just before its own submit.
        const auto before = h.transport.requests().size();
        submit(c.text);
        if (c.path.empty()) {
            EXPECT_EQ(h.transport.requests().size(), before) << c.text;
            continue;
        }
        ASSERT_EQ(h.transport.requests().size(), before + 1) << c.text;
        EXPECT_EQ(h.lastPath(), c.path);
        EXPECT_EQ(h.transport.requests().back().method, "GET");
        EXPECT_EQ(headerValue(h.transport.requests().back().headers, "Authorization"), "Bearer A1");
        EXPECT_EQ(h.text("user-search-submit"), "Sucht...");
        EXPECT_TRUE(h.disabled("user-search-submit"));
        // Ends the search before the next case; otherwise that case would begin with the button
        // still busy and its own busy check would prove nothing.
        ASSERT_TRUE(h.respond("GET", c.path, 200, "[]"));
        EXPECT_EQ(h.text("user-search-submit"), "Suchen");
        EXPECT_FALSE(h.disabled("user-search-submit"));
    }
}

TEST_F(UserRolesFixture, RowsShowAvatarNamesBadgeAndSelectorAndProtectTheHeadAdmin) {
    open();
    submit("an");
    // An empty list is a valid answer and brings up the message for no results.
    ASSERT_TRUE(h.respond("GET", "/admin/users/search?q=an", 200, "[]"));
    EXPECT_EQ(h.text("user-roles-empty"), "Keine Nutzer gefunden.");

    // Markup as a user name has to come out as text in both the name and the e-mail address.
    const std::string hostile = "<b onclick=\"x\">eve</b>";
    // Five records give four rows, because the last one has no id and is skipped without failing
    // the whole answer. The profile of u4 has no avatarUrl, so its avatar falls back to the
    // letter.
    showUsers(json::array({managedUser("u1", "mia", "USER"),
        managedUser("u2", "ben", "MODERATOR", {{"avatarUrl", "/uploads/ben.png"}}),
        managedUser("u3", "chef", "HEADADMIN"), managedUser("u4", hostile, "ADMIN", {{"bio", "no picture"}}),
        {{"username", "no id"}, {"role", "USER"}}}));
    EXPECT_FALSE(h.has("user-roles-empty"));
    EXPECT_EQ(h.texts("user-name"), (Texts{"mia", "ben", "chef", hostile}));
    EXPECT_EQ(h.texts("user-email"),
        (Texts{"mia@example.org", "ben@example.org", "chef@example.org", hostile + "@example.org"}));
    EXPECT_EQ(h.texts("role-badge"), (Texts{"USER", "MODERATOR", "HEADADMIN", "ADMIN"}));
    // Looks at the HTML and not at the node's text, since only there would an unescaped name show
    // up as an element.
    EXPECT_EQ(kit::toHtml(*h.find("user-row-u4")).find("<b"), std::string::npos);

    // The badge shows the value, the selector the German label of the same role.
    EXPECT_EQ(h.attribute("user-role-badge-u2", "class"), "badge role-badge role-moderator");
    EXPECT_EQ(shownRole("u2"), "MODERATOR");
    Texts labels;
    for (const kit::Node& option : h.find("user-role-select-u2")->children())
        labels.push_back(*option.attribute("value") + "=" + h.text(option));
    EXPECT_EQ(labels, (Texts{"USER=Nutzer", "MODERATOR=Moderator", "ADMIN=Admin"}));

    // Avatars: the image with the user name as alt text, else the upper-cased first letter.
    EXPECT_EQ(h.text(h.find("user-row-u1")->children().front()), "M");
    // The hostile name starts with "<", which upper-casing leaves unchanged.
    EXPECT_EQ(h.text(h.find("user-row-u4")->children().front()), "<");
    // The avatar box holds the initial first and the image last, hence back(). The relative
    // avatarUrl must have the service origin in front.
    const kit::Node& picture = h.find("user-row-u2")->children().front().children().back();
    EXPECT_EQ(*picture.attribute("src"), "http://service.test/uploads/ben.png");
    EXPECT_EQ(*picture.attribute("alt"), "ben");

    EXPECT_EQ(h.attribute("user-role-badge-u3", "class"), "badge role-badge role-headadmin");
    EXPECT_EQ(h.text("user-role-protected-u3"), "geschützt");
    EXPECT_EQ(h.attribute("user-role-protected-u3", "title"), "HEADADMIN kann nur direkt in der Datenbank geändert werden");
    EXPECT_FALSE(h.has("user-role-select-u3"));
    // Of four rows three have a selector and one has the mark, so no row has both or neither.
    EXPECT_EQ(h.tests("role-select").size(), 3u);
    EXPECT_EQ(h.tests("role-protected").size(), 1u);

    // Nothing can be sent for the head administrator, not even by an event the page should never send.
    choose("u3", "USER");
    // The two requests are the searches above; the choice added none.
    EXPECT_EQ(h.transport.requests().size(), 2u);
}

TEST_F(UserRolesFixture, AChangeIsSentAtOnceAndChangesOnlyThatRowAfterTheReply) {
    open();
    showUsers(json::array({managedUser("u1", "mia", "USER"), managedUser("u2", "ben", "USER")}));

    choose("u1", "MODERATOR");
    // A role change goes out without asking the user to confirm it.
    EXPECT_TRUE(h.page.confirmTexts.empty());
    // Refers into the recorded requests, so it is read only before the next request is recorded.
    const auto& sent = h.transport.requests().back();
    EXPECT_EQ(sent.method, "PATCH");
    EXPECT_EQ(h.lastPath(), "/admin/users/u1/role");
    EXPECT_EQ(json::parse(h.lastBody()), (json{{"role", "MODERATOR"}}));
    EXPECT_EQ(headerValue(sent.headers, "Authorization"), "Bearer A1");

    // Until the reply the badge keeps the old role; the selector shows the choice and waits.
    EXPECT_EQ(badge("u1"), "USER");
    EXPECT_EQ(shownRole("u1"), "MODERATOR");
    EXPECT_TRUE(h.disabled("user-role-select-u1"));
    // Only the changed row waits; the other one can still be used.
    EXPECT_FALSE(h.disabled("user-role-select-u2"));

    ASSERT_TRUE(h.respond("PATCH", "/admin/users/u1/role", 200,
        managedUser("u1", "mia", "MODERATOR").dump()));
    EXPECT_EQ(badge("u1"), "MODERATOR");
    EXPECT_EQ(h.attribute("user-role-badge-u1", "class"), "badge role-badge role-moderator");
    EXPECT_EQ(shownRole("u1"), "MODERATOR");
    EXPECT_FALSE(h.disabled("user-role-select-u1"));
    EXPECT_EQ(badge("u2"), "USER");
    EXPECT_EQ(shownRole("u2"), "USER");
    EXPECT_EQ(h.texts("user-name"), (Texts{"mia", "ben"}));

    // The reply decides: the service may answer another role than the one chosen.
    choose("u2", "ADMIN");
    // A reply with no more than id and role is enough. ADMIN was chosen and MODERATOR answered, so
    // badge and selector both end at MODERATOR.
    ASSERT_TRUE(h.respond("PATCH", "/admin/users/u2/role", 200, R"({"id":"u2","role":"MODERATOR"})"));
    EXPECT_EQ(badge("u2"), "MODERATOR");
    EXPECT_EQ(shownRole("u2"), "MODERATOR");
}

TEST_F(UserRolesFixture, AFailedChangeShowsWhyAndLeavesBadgeAndSelectorAtThePreviousRole) {
    open();
    showUsers(json::array({managedUser("u1", "mia", "USER"), managedUser("u2", "ben", "ADMIN")}));
    struct Case {
        int status;
        std::string body;
        std::string message;
    };
    // One case for each source of the message: the service's own text, the fallback when that text
    // is empty, the status number when there is no body, and the bad-answer text when a 200 lacks
    // the role. The last shows that a success status alone does not change the row.
    for (const auto& c : std::vector<Case>{{403, R"({"message":"Du kannst dich nicht selbst herabstufen"})",
                                               "Du kannst dich nicht selbst herabstufen"},
             {400, R"({"message":""})", "Rolle konnte nicht geändert werden"}, {500, "", "Fehler 500"},
             {200, R"({"id":"u1"})", "Ungültige Antwort des Servers"}}) {
        choose("u1", "ADMIN");
        // Has its effect from the second case on, when the case before has left its error on the
        // page.
        EXPECT_FALSE(h.has("user-roles-error")) << "a new change clears the last error";
        ASSERT_TRUE(h.respond("PATCH", "/admin/users/u1/role", c.status, c.body));
        EXPECT_EQ(h.text("user-roles-error"), c.message);
        EXPECT_EQ(badge("u1"), "USER") << c.body;
        EXPECT_EQ(shownRole("u1"), "USER") << c.body;
        EXPECT_FALSE(h.disabled("user-role-select-u1"));
    }
    // A transport failure without a message takes the fallback too.
    choose("u2", "USER");
    // size() - 1 is the change just sent. The failure is given to the transport directly and not
    // through respond(), so the test settles by itself.
    h.transport.fail(h.transport.requests().size() - 1, "");
    h.settle();
    EXPECT_EQ(h.text("user-roles-error"), "Rolle konnte nicht geändert werden");
    EXPECT_EQ(badge("u2"), "ADMIN");
    EXPECT_EQ(shownRole("u2"), "ADMIN");

    // The error stays until the next search, which clears it when it starts.
    submit("mia");
    EXPECT_FALSE(h.has("user-roles-error"));
}

TEST_F(UserRolesFixture, AFailedSearchKeepsTheEarlierResults) {
    open();
    showUsers(json::array({managedUser("u1", "mia", "USER")}));
    struct Case {
        int status;
        std::string body;
        std::string message;
    };
    // The last body is valid JSON but an object where a list is expected. It counts as a failed
    // search, not as one without results, so the row of "mia" stays.
    for (const auto& c : std::vector<Case>{{403, R"({"message":"Keine Berechtigung"})", "Keine Berechtigung"},
             {400, R"({"message":""})", "Suche fehlgeschlagen"}, {200, R"({"users":[]})", "Ungültige Antwort des Servers"}}) {
        submit("zz");
        ASSERT_TRUE(h.respond("GET", "/admin/users/search?q=zz", c.status, c.body));
        EXPECT_EQ(h.text("user-roles-error"), c.message);
        EXPECT_EQ(h.texts("user-name"), Texts{"mia"});
        EXPECT_EQ(h.text("user-search-submit"), "Suchen");
    }
}

TEST_F(UserRolesFixture, WithoutAnAccessTokenNothingIsSent) {
    open();
    showUsers(json::array({managedUser("u1", "mia", "USER")}));
    const auto sent = h.transport.requests().size();
    // Only the token goes; the rows stay, so there is still a selector to choose from.
    h.session.clear();
    submit("mia");
    choose("u1", "ADMIN");
    EXPECT_EQ(h.transport.requests().size(), sent);
    // A search that was never sent must not leave the button busy, because no answer would come to
    // free it.
    EXPECT_EQ(h.text("user-search-submit"), "Suchen");
    EXPECT_FALSE(h.disabled("user-role-select-u1"));
    EXPECT_EQ(badge("u1"), "USER");
}

TEST_F(UserRolesFixture, LateAnswersLandOnlyWhereTheyBelong) {
    open();
    // Of two searches only the later one lands, whatever order the answers take.
    submit("an");
    submit("anna");
    // The later search is answered first and frees the button, although the earlier one is still
    // open.
    ASSERT_TRUE(h.respond("GET", "/admin/users/search?q=anna", 200, json::array({managedUser("u2", "anna", "USER")}).dump()));
    EXPECT_EQ(h.text("user-search-submit"), "Suchen");
    // respond() succeeds because the request is still open; it is the view that drops the outdated
    // answer.
    ASSERT_TRUE(h.respond("GET", "/admin/users/search?q=an", 200, json::array({managedUser("u1", "an", "USER")}).dump()));
    EXPECT_EQ(h.texts("user-name"), Texts{"anna"});

    // A change whose row a later search reordered lands on that user's row; one whose row is gone changes nothing.
    choose("u2", "MODERATOR");
    submit("zz");
    // The new list puts u2 second and still gives it the role USER. The change must therefore find
    // its row by id: by position it would land on u9.
    ASSERT_TRUE(h.respond("GET", "/admin/users/search?q=zz", 200,
        json::array({managedUser("u9", "zora", "USER"), managedUser("u2", "anna", "USER")}).dump()));
    ASSERT_TRUE(h.respond("PATCH", "/admin/users/u2/role", 200, R"({"id":"u2","role":"MODERATOR"})"));
    EXPECT_EQ(h.texts("role-badge"), (Texts{"USER", "MODERATOR"}));

    choose("u9", "ADMIN");
    submit("qq");
    // The row of u9 disappears while its change is still running.
    ASSERT_TRUE(h.respond("GET", "/admin/users/search?q=qq", 200, json::array({managedUser("u3", "quinn", "USER")}).dump()));
    ASSERT_TRUE(h.respond("PATCH", "/admin/users/u9/role", 200, R"({"id":"u9","role":"ADMIN"})"));
    EXPECT_EQ(h.texts("role-badge"), Texts{"USER"});
    // The change that ended belonged to a user no longer listed and leaves no mark on the row now
    // in its place.
    EXPECT_FALSE(h.disabled("user-role-select-u3"));
}

TEST_F(UserRolesFixture, OneMarkForTheLatestChangeWhileOtherRowsStayUsable) {
    open();
    showUsers(json::array({managedUser("u1", "mia", "USER"), managedUser("u2", "ben", "USER")}));
    choose("u1", "MODERATOR");
    choose("u2", "ADMIN");
    // Starting the change of u2 moves the single mark there, so u1 is free again although its own
    // answer is still out.
    EXPECT_FALSE(h.disabled("user-role-select-u1"));
    EXPECT_TRUE(h.disabled("user-role-select-u2"));
    // Each selector shows its own pending choice until its own answer.
    EXPECT_EQ(shownRole("u1"), "MODERATOR");
    EXPECT_EQ(shownRole("u2"), "ADMIN");

    ASSERT_TRUE(h.respond("PATCH", "/admin/users/u1/role", 403, R"({"message":"Nein"})"));
    EXPECT_FALSE(h.disabled("user-role-select-u2"));  // the end of any change clears the one mark
    // The refusal for u1 takes back only the choice of u1; u2 keeps showing ADMIN while its badge
    // still says USER.
    EXPECT_EQ(shownRole("u1"), "USER");
    EXPECT_EQ(shownRole("u2"), "ADMIN");
    EXPECT_EQ(badge("u2"), "USER");

    ASSERT_TRUE(h.respond("PATCH", "/admin/users/u2/role", 200, R"({"id":"u2","role":"ADMIN"})"));
    EXPECT_EQ(badge("u2"), "ADMIN");
    EXPECT_EQ(h.text("user-roles-error"), "Nein");  // stays until the next search or change
}

TEST_F(UserRolesFixture, AnswersAfterTheViewIsGoneAreDropped) {
    open();
    showUsers(json::array({managedUser("u1", "mia", "USER")}));
    choose("u1", "ADMIN");
    submit("mia");
    // Both the change and the search are still open at this point.
    h.mount<UserRolesView>(h.context);  // the page is left and opened afresh
    ASSERT_TRUE(h.respond("PATCH", "/admin/users/u1/role", 200, R"({"id":"u1","role":"ADMIN"})"));
    ASSERT_TRUE(h.respond("GET", "/admin/users/search?q=mia", 200, json::array({managedUser("u1", "mia", "ADMIN")}).dump()));
    // The new page has not searched, so a list here could only come from an answer meant for the
    // old one.
    EXPECT_FALSE(h.has("user-roles-list"));
    EXPECT_FALSE(h.has("user-roles-error"));
}

}
}
