#include "ui/community/people_finder_view.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ui/core/view_harness.h"

namespace kavrel {
namespace {

using nlohmann::json;

json person(const std::string& id, const std::string& username, json profile = nullptr) {
    json record = {{"id", id}, {"username", username}};
    if (!profile.is_null())
        record["profile"] = std::move(profile);
    return record;
}

TEST(PeopleFinderQuery, AtLeastTwoCharactersBetweenTheBlanks) {
    struct Case {
        std::string query;
        bool longEnough;
    };
    const std::vector<Case> cases = {
        {"", false}, {"a", false}, {"  a  ", false}, {"\ta\n", false}, {"ä", false}, {"   ", false},
        {"\u3000a\u00a0", false}, {"\u2007\u202f", false},
        {"ab", true}, {" ab", true}, {"a b", true}, {"äö", true}, {"日本", true}, {"\u3000ab\u00a0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_EQ(isLongEnoughQuery(c.query), c.longEnough);
    }
}

struct PeopleFinderFixture : ::testing::Test {
    ViewHarness h;
    std::vector<std::string> selected;

    PeopleFinderFixture() {
        h.mount<PeopleFinderView>(h.context, [this](const std::string& id) { selected.push_back(id); });
    }
    void submit(const std::string& query) {
        kit::Event form;
        form.form = {{"q", query}};
        h.event("people-search-form", "search", form);
    }
    std::vector<std::string> names() {
        return h.texts("people-name");
    }
    std::vector<std::string> handles() {
        return h.texts("people-handle");
    }
};

TEST_F(PeopleFinderFixture, OpensEmptyWithTheFixedGermanTexts) {
    // The harness speaks English: the page keeps its German texts.
    EXPECT_TRUE(h.transport.requests().empty());
    EXPECT_EQ(h.text("people-title"), "Profile finden");
    EXPECT_EQ(h.text("people-intro"), "Nur Nutzer mit öffentlichem Profil erscheinen hier.");
    EXPECT_EQ(h.attribute("people-search-input", "placeholder"), "Benutzername suchen...");
    EXPECT_EQ(h.attribute("people-search-input", "autofocus"), "");
    EXPECT_EQ(h.text("people-search-submit"), "Suchen");
    EXPECT_FALSE(h.has("people-error"));
    EXPECT_EQ(h.text("people-results"), "");
}

TEST_F(PeopleFinderFixture, SearchesWithoutTheTokenAndShowsEachUserAsARow) {
    submit("an");
    ASSERT_EQ(h.transport.requests().size(), 1u);
    EXPECT_EQ(h.lastPath(), "/users/search?q=an");
    EXPECT_FALSE(headerValue(h.transport.requests().back().headers, "Authorization"));
    EXPECT_EQ(h.text("people-search-submit"), "Sucht...");
    EXPECT_TRUE(h.disabled("people-search-submit"));

    json users = json::array({
        person("u1", "anna", {{"displayName", "Anna K."}, {"level", 7}, {"avatarUrl", "/uploads/a.png"}}),
        person("u2", "andi", {{"displayName", ""}, {"level", 3}}),
        person("u3", "anton"),
        person("u4", "<b>ann</b>", {{"displayName", "<script>x</script>"}}),
    });
    ASSERT_TRUE(h.respond("GET", "/users/search?q=an", 200, users.dump()));
    EXPECT_EQ(h.text("people-search-submit"), "Suchen");
    EXPECT_FALSE(h.disabled("people-search-submit"));
    EXPECT_EQ(names(), (std::vector<std::string>{"Anna K.", "andi", "anton", "<script>x</script>"}));
    EXPECT_EQ(handles(), (std::vector<std::string>{"@anna · Level 7", "@andi · Level 3", "@anton · Level 1",
                             "@<b>ann</b> · Level 1"}));
    EXPECT_EQ(h.attribute("people-row-u1", "data-user-id"), "u1");
    EXPECT_EQ(h.text("people-row-u3"), "Aanton" "@anton · Level 1");  // the avatar's initial
    const kit::Node* avatar = &h.find("people-row-u1")->children().front();
    EXPECT_EQ(*avatar->attribute("class"), "avatar avatar-48");
    EXPECT_EQ(*avatar->children().back().attribute("src"), "http://service.test/uploads/a.png");

    h.click("people-results", "selectUser", "u3");
    EXPECT_EQ(selected, std::vector<std::string>{"u3"});
}

TEST_F(PeopleFinderFixture, AShortQuerySendsNothingAndKeepsTheResults) {
    submit("ab");
    ASSERT_TRUE(h.respond("GET", "/users/search?q=ab", 200, json::array({person("u1", "abby")}).dump()));
    for (const std::string query : {"a", " a ", "  ", "", "\u3000a\u00a0"}) {
        SCOPED_TRACE(query);
        submit(query);
        EXPECT_EQ(h.transport.requests().size(), 1u);
        EXPECT_EQ(h.text("people-error"), "Mindestens 2 Zeichen eingeben");
        EXPECT_EQ(names(), std::vector<std::string>{"abby"});
    }
    submit("abc");
    EXPECT_FALSE(h.has("people-error"));  // cleared when a search starts
}

TEST_F(PeopleFinderFixture, TheQueryIsSentAsTypedAndPercentEncoded) {
    struct Case {
        std::string query;
        std::string path;
    };
    const std::vector<Case> cases = {
        {" ab", "/users/search?q=%20ab"},
        {"ab ", "/users/search?q=ab%20"},
        {"a&q=b", "/users/search?q=a%26q%3Db"},
        {"jörg", "/users/search?q=j%C3%B6rg"},
        {"a+b/c", "/users/search?q=a%2Bb%2Fc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        submit(c.query);
        EXPECT_EQ(h.lastPath(), c.path);
        ASSERT_TRUE(h.respond("GET", c.path, 200, "[]"));
    }
}

TEST_F(PeopleFinderFixture, WhileASearchRunsAnotherStartsNothing) {
    submit("ab");
    submit("cd");
    h.input("people-search-input", "query", "cd");
    EXPECT_EQ(h.transport.requests().size(), 1u);
    ASSERT_TRUE(h.respond("GET", "/users/search?q=ab", 200, "[]"));
    submit("cd");
    EXPECT_EQ(h.lastPath(), "/users/search?q=cd");
}

TEST_F(PeopleFinderFixture, NobodyFoundAndFailuresKeepTheEarlierRows) {
    submit("zz");
    ASSERT_TRUE(h.respond("GET", "/users/search?q=zz", 200, "[]"));
    EXPECT_EQ(h.text("people-empty"), "Keine öffentlichen Profile gefunden.");
    EXPECT_TRUE(h.tests("people-row").empty());

    submit("an");
    ASSERT_TRUE(h.respond("GET", "/users/search?q=an", 200, json::array({person("u1", "anna")}).dump()));
    EXPECT_FALSE(h.has("people-empty"));

    struct Case {
        int status;
        std::string body;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {500, R"({"message":"Suche nicht möglich"})", "Suche nicht möglich"},
        {500, R"({"message":""})", "Suche fehlgeschlagen"},
        {200, R"({"users":[]})", "Ungültige Antwort des Servers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        submit("xy");
        ASSERT_TRUE(h.respond("GET", "/users/search?q=xy", c.status, c.body));
        EXPECT_EQ(h.text("people-error"), c.expected);
        EXPECT_EQ(names(), std::vector<std::string>{"anna"});
        EXPECT_FALSE(h.disabled("people-search-submit"));
    }
}

TEST_F(PeopleFinderFixture, AnAnswerAfterThePageIsLeftIsDropped) {
    submit("an");
    h.mount<PeopleFinderView>(h.context, [this](const std::string& id) { selected.push_back(id); });
    ASSERT_TRUE(h.respond("GET", "/users/search?q=an", 200, json::array({person("u1", "anna")}).dump()));
    EXPECT_TRUE(h.tests("people-row").empty());
    EXPECT_EQ(h.text("people-search-submit"), "Suchen");
}

}
}
