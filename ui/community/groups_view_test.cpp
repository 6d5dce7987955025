/*
 * Drives GroupsView through a harness in which requests wait until the test answers them with
 * respond(). This lets the tests look at the page while a request is still open, after a success
 * and after a failure. Requests are counted from the first list load, so a creation normally
 * brings the count to two and the reload after it to three.
 */
#include "ui/community/groups_view.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ui/core/view_harness.h"
#include "ui/kit/html.h"

namespace kavrel {
namespace {

using nlohmann::json;

// Builds one group record as the service would send it. A null description leaves the key out
// altogether, while "" keeps it with an empty value, so both cases can be tested.
json group(const std::string& id, const std::string& name, const std::string& role, json description = nullptr,
    int members = 1, int posts = 0) {
    json record{{"id", id}, {"name", name}, {"myRole", role}, {"_count", {{"members", members}, {"posts", posts}}}};
    if (!description.is_null())
        record["description"] = std::move(description);
    return record;
}

// Kept apart from the fixture so that a test can build a second page with its own harness, session
// and request count.
struct GroupsPage {
    ViewHarness h;
    std::vector<std::string> selected;

    void open() {
        // The callback captures this, so a page must stay where it is in memory once opened.
        h.mount<GroupsView>(h.context, [this](const std::string& id) { selected.push_back(id); });
    }
    void openWith(const json& groups) {
        open();
        h.respond("GET", "/groups", 200, groups.dump());
    }
    void openForm() { h.click("groups-new", "toggleForm"); }
    // Sends the text both as input events and as form fields, then raises the submit event
    // directly on the form. The disabled button is not consulted, so the checks inside create()
    // are what is tested.
    void submit(const std::string& name, const std::string& description) {
        h.input("groups-name", "name", name);
        h.input("groups-description", "description", description);
        kit::Event form;
        form.form = {{"name", name}, {"description", description}};
        h.event("groups-form", "create", form);
    }
    std::size_t sent() const { return h.transport.requests().size(); }
};

struct GroupsFixture : ::testing::Test, GroupsPage { };

TEST_F(GroupsFixture, ListsTheGroupsInTheReceivedOrderAndOpensOne) {
    open();
    ASSERT_EQ(sent(), 1u);
    EXPECT_EQ(h.lastPath(), "/groups");
    EXPECT_EQ(h.text("groups-loading"), "Loading...");
    EXPECT_EQ(h.attribute("groups-loading", "class"), "muted pulse");
    // The three groups cover a filled, an empty and an absent description; only the first may
    // produce a description line. Their names are not in alphabetical order, which would reveal
    // any sorting.
    h.respond("GET", "/groups", 200,
        json::array({group("g2", "Zeta", "OWNER", "Late night anime", 3, 12), group("g1", "Alpha", "MEMBER", "", 1, 0),
            group("g3", "Null", "MEMBER", nullptr, 2, 1)})
            .dump());
    EXPECT_EQ(h.texts("group-name"), (std::vector<std::string>{"Zeta", "Alpha", "Null"}));
    EXPECT_EQ(h.texts("group-owner"), std::vector<std::string>{"Owner"});
    // The earlier check finds one owner mark on the page; this one proves that it sits in the row
    // of g2.
    EXPECT_EQ(h.tests("group-owner", "group-g2").size(), 1u);
    EXPECT_EQ(h.texts("group-description"), std::vector<std::string>{"Late night anime"});
    EXPECT_EQ(h.texts("group-counts"), (std::vector<std::string>{"3 members · 12 titles", "1 members · 0 titles",
                                          "2 members · 1 titles"}));
    EXPECT_EQ(h.attribute("group-g1", "data-group-id"), "g1");

    h.click("group-g1", "selectGroup", "g1");
    EXPECT_EQ(selected, std::vector<std::string>{"g1"});
}

TEST_F(GroupsFixture, AnEmptyListShowsTheDashedNote) {
    openWith(json::array());
    EXPECT_EQ(h.text("groups-empty"), "No groups yet - create your first one!");
    EXPECT_EQ(h.attribute("groups-empty", "class"), "empty-box");
}

TEST_F(GroupsFixture, TheNewGroupButtonTogglesTheFormAndKeepsWhatWasTyped) {
    openWith(json::array());
    EXPECT_FALSE(h.has("groups-form"));
    openForm();
    ASSERT_TRUE(h.has("groups-form"));
    EXPECT_EQ(h.attribute("groups-name", "placeholder"), "e.g. Anime Nights");
    EXPECT_EQ(h.attribute("groups-name", "maxlength"), "50");
    EXPECT_EQ(h.attribute("groups-name", "required"), "");
    EXPECT_EQ(h.attribute("groups-description", "maxlength"), "300");
    EXPECT_EQ(h.attribute("groups-description", "placeholder"), "What's this group about?");
    EXPECT_EQ(h.text("groups-create"), "Create group");
    h.input("groups-name", "name", "Film club");
    // The second press closes the form and the third opens it again, now filled from the view's
    // members.
    openForm();
    EXPECT_FALSE(h.has("groups-form"));
    openForm();
    EXPECT_EQ(*h.find("groups-name")->property("value"), "Film club");
    EXPECT_FALSE(h.disabled("groups-create"));
}

TEST_F(GroupsFixture, TheCreateButtonNeedsTwoCharactersAfterTrimming) {
    struct Case {
        std::string name;
        bool accepted;
    };
    // Characters and bytes differ here: "ä" takes two bytes in UTF-8 but is one character and is
    // refused, while "äö" has two characters and passes.
    const std::vector<Case> cases = {
        {"", false}, {"a", false}, {"  a  ", false}, {"\t \n", false}, {"ab", true}, {" ab ", true}, {"äö", true},
        {"ä", false},
        // Unicode blanks are blanks too, as the service trims them.
        {"\u3000a\u00a0", false}, {"\u2003\u205f", false}, {"\u3000ab\u00a0", true},
    };
    openWith(json::array());
    openForm();
    for (const Case& c : cases) {
        SCOPED_TRACE("[" + c.name + "]");
        EXPECT_EQ(groupNameAccepted(c.name), c.accepted);
        // The button state comes from the view's own call of the rule, so the page is checked as
        // well as the function.
        h.input("groups-name", "name", c.name);
        EXPECT_EQ(h.disabled("groups-create"), !c.accepted);
    }
    // A submit that slips past the disabled button sends nothing.
    submit(" x ", "");
    // The one request is the list load from openWith().
    EXPECT_EQ(sent(), 1u);
}

TEST_F(GroupsFixture, CreatingSendsTrimmedTextsThenEmptiesClosesAndReloads) {
    openWith(json::array());
    openForm();
    submit("  Anime Nights  ", "  Fridays  ");
    // The list load and the POST; the reload must wait for the answer.
    ASSERT_EQ(sent(), 2u);
    EXPECT_EQ(h.transport.requests().back().method, "POST");
    EXPECT_EQ(h.lastPath(), "/groups");
    EXPECT_EQ(json::parse(h.lastBody()), json::parse(R"({"name":"Anime Nights","description":"Fridays"})"));
    EXPECT_EQ(h.text("groups-create"), "Creating...");
    EXPECT_EQ(trimmedGroupText("\u3000Anime Nights\u00a0\u2028"), "Anime Nights");
    EXPECT_TRUE(h.disabled("groups-create"));
    // The POST is still unanswered, so create() returns at its sending check.
    submit("  Anime Nights  ", "  Fridays  ");
    EXPECT_EQ(sent(), 2u) << "one creation at a time";

    // The answer needs no full group, because the row comes from the reload that follows as the
    // third request.
    h.respond("POST", "/groups", 201, R"({"id":"g9"})");
    EXPECT_FALSE(h.has("groups-form"));
    ASSERT_EQ(sent(), 3u);
    EXPECT_EQ(h.lastPath(), "/groups");
    h.respond("GET", "/groups", 200, json::array({group("g9", "Anime Nights", "OWNER", "Fridays")}).dump());
    EXPECT_EQ(h.texts("group-name"), std::vector<std::string>{"Anime Nights"});

    openForm();
    EXPECT_EQ(*h.find("groups-name")->property("value"), "");
    EXPECT_EQ(*h.find("groups-description")->property("value"), "");
    EXPECT_TRUE(h.disabled("groups-create"));
}

TEST_F(GroupsFixture, ADescriptionOfOnlySpacesIsLeftOut) {
    openWith(json::array());
    openForm();
    submit("Film club", "   ");
    // Comparing the whole body shows that the description key is absent, not null or empty.
    EXPECT_EQ(h.lastBody(), R"({"name":"Film club"})");
}

TEST_F(GroupsFixture, AFailedCreationKeepsTheFormAndTheNextOneClearsTheError) {
    // An empty message brings up the view's fallback text, while a filled one is shown as
    // received.
    for (const auto& [body, shown] : std::vector<std::pair<std::string, std::string>>{
             {R"({"message":""})", "Erstellen fehlgeschlagen"}, {R"({"message":"Name vergeben"})", "Name vergeben"}}) {
        SCOPED_TRACE(body);
        // A new page for each case starts the request count again, so the count of two below holds
        // in both rounds.
        GroupsPage page;
        page.openWith(json::array());
        page.openForm();
        page.submit("Film club", "x");
        page.h.respond("POST", "/groups", 409, body);
        EXPECT_EQ(page.h.text("groups-error"), shown);
        ASSERT_TRUE(page.h.has("groups-form"));
        EXPECT_EQ(*page.h.find("groups-name")->property("value"), "Film club");
        EXPECT_EQ(page.h.text("groups-create"), "Create group");
        EXPECT_EQ(page.sent(), 2u) << "no reload after a failure";

        // This second creation is left unanswered: the error must vanish when sending starts, not
        // when the answer comes.
        page.submit("Film club", "x");
        EXPECT_FALSE(page.h.has("groups-error"));
    }
}

TEST_F(GroupsFixture, ALoadFailureShowsTheMessageAndKeepsTheList) {
    open();
    h.respond("GET", "/groups", 500, R"({"message":""})");
    EXPECT_EQ(h.text("groups-error"), "Fehler beim Laden");
    EXPECT_TRUE(h.has("groups-loading"));

    // Here the creation succeeds and the reload after it fails. The earlier row must stay, and
    // "Beta" is not listed because no loaded list contained it.
    GroupsPage later;
    later.openWith(json::array({group("g1", "Alpha", "OWNER")}));
    later.openForm();
    later.submit("Beta", "");
    later.h.respond("POST", "/groups", 201, "{}");
    later.h.respond("GET", "/groups", 503, R"({"message":"Wartung"})");
    EXPECT_EQ(later.h.text("groups-error"), "Wartung");
    EXPECT_EQ(later.h.texts("group-name"), std::vector<std::string>{"Alpha"});
}

TEST_F(GroupsFixture, WithoutAnAccessTokenNothingIsSent) {
    // Cleared before mounting, so even the first list load is held back.
    h.session.clear();
    open();
    EXPECT_EQ(sent(), 0u);

    GroupsPage signedOut;
    signedOut.openWith(json::array());
    // Cleared after the list has loaded, so only the creation is held back. The idle button text
    // at the end shows that the view does not remain in its sending state.
    signedOut.h.session.clear();
    signedOut.openForm();
    signedOut.submit("Film club", "");
    EXPECT_EQ(signedOut.sent(), 1u);
    EXPECT_EQ(signedOut.h.text("groups-create"), "Create group");
}

TEST_F(GroupsFixture, MarkupInNamesAndDescriptionsIsShownAsText) {
    const std::string hostile = R"html(<b onclick="x()">bold</b>)html";
    openWith(json::array({group("g1", hostile, "MEMBER", hostile)}));
    EXPECT_EQ(h.texts("group-name"), std::vector<std::string>{hostile});
    EXPECT_EQ(h.texts("group-description"), std::vector<std::string>{hostile});
    // The space in "<b " matters: the rows are buttons, so a search for "<b" would match their own
    // tags.
    EXPECT_EQ(kit::toHtml(*h.find("groups-list")).find("<b "), std::string::npos);
}

TEST_F(GroupsFixture, AnswersOfAnotherShapeAreAFailureAndRowsWithoutIdAreLeftOut) {
    // An object around the array is refused, although the status is 200.
    openWith(json{{"groups", json::array()}});
    EXPECT_EQ(h.text("groups-error"), "Ungültige Antwort des Servers");

    // Calls the parser directly. The record without an id is dropped, the numeric id 5 becomes
    // "5", and both the non-numeric member count and the missing post count become 0.
    auto groups = parseGroupSummaries(json::parse(
        R"([{"name":"no id"},{"id":5,"name":"Five","description":null,"myRole":"OWNER","_count":{"members":"x"}}])"));
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].id, "5");
    EXPECT_TRUE(groups[0].isOwner());
    EXPECT_FALSE(groups[0].description.has_value());
    EXPECT_EQ(groups[0].count, (GroupCounts{0, 0}));
}

}
}
