#include "ui/community/public_profile_view.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ui/core/view_harness.h"

namespace kavrel {
namespace {

using nlohmann::json;

const std::string kFull = json{{"id", "u7"}, {"username", "mia"},
    {"profile", {{"displayName", "Mia M."}, {"bio", "Schaut alles zweimal."}, {"avatarUrl", "/uploads/m.png"},
                    {"level", 12}, {"xp", 3400}}}}.dump();

struct PublicProfileFixture : ::testing::Test {
    ViewHarness h;
    int backs = 0;

    void open(const std::string& userId = "u7") {
        h.mount<PublicProfileView>(h.context, userId, [this] { ++backs; });
    }
    void show(const std::string& body = kFull) {
        open();
        ASSERT_TRUE(h.respond("GET", "/users/u7/public", 200, body));
    }
    void addFriend() { h.click("public-profile-add-friend", "sendFriendRequest"); }
};

TEST_F(PublicProfileFixture, LoadsWithoutTheTokenAndShowsTheProfile) {
    open();
    ASSERT_EQ(h.transport.requests().size(), 1u);
    EXPECT_EQ(h.lastPath(), "/users/u7/public");
    EXPECT_FALSE(headerValue(h.transport.requests().back().headers, "Authorization"));
    EXPECT_EQ(h.text("public-profile"), "Lädt...");  // no back button while loading
    EXPECT_EQ(h.attribute("public-profile-loading", "class"), "muted pulse");

    ASSERT_TRUE(h.respond("GET", "/users/u7/public", 200, kFull));
    EXPECT_EQ(h.text("public-profile-back"), "← Zurück");
    EXPECT_EQ(h.text("public-profile-name"), "Mia M.");
    EXPECT_EQ(h.text("public-profile-handle"), "@mia · Level 12 · 3400 XP");
    EXPECT_EQ(h.text("public-profile-bio"), "Schaut alles zweimal.");
    EXPECT_EQ(h.text("public-profile-add-friend"), "+ Freund hinzufügen");
    EXPECT_FALSE(h.disabled("public-profile-add-friend"));
    EXPECT_FALSE(h.has("public-profile-request-error"));
    const kit::Node& avatar = h.find("public-profile-card")->children().front().children().front();
    EXPECT_EQ(*avatar.attribute("class"), "avatar avatar-80");
    EXPECT_EQ(*avatar.children().back().attribute("src"), "http://service.test/uploads/m.png");

    h.click("public-profile-back", "back");
    EXPECT_EQ(backs, 1);
}

TEST_F(PublicProfileFixture, MissingProfileFieldsFallBack) {
    struct Case {
        std::string name;
        json user;
        std::string shownName, handle;
        bool hasBio;
    };
    const std::vector<Case> cases = {
        {"no profile", {{"id", "u7"}, {"username", "ken"}}, "ken", "@ken · Level 1 · 0 XP", false},
        {"empty display name and bio", {{"id", "u7"}, {"username", "ken"}, {"profile", {{"displayName", ""},
            {"bio", ""}, {"level", 4}}}}, "ken", "@ken · Level 4 · 0 XP", false},
        {"markup as text", {{"id", "u7"}, {"username", "<i>x</i>"}, {"profile", {{"bio", "<script>b</script>"}}}},
            "<i>x</i>", "@<i>x</i> · Level 1 · 0 XP", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.user.dump());
        EXPECT_EQ(h.text("public-profile-name"), c.shownName);
        EXPECT_EQ(h.text("public-profile-handle"), c.handle);
        EXPECT_EQ(h.has("public-profile-bio"), c.hasBio);
    }
    EXPECT_EQ(h.text("public-profile-bio"), "<script>b</script>");
    show(json{{"id", "u7"}, {"username", "ken"}}.dump());
    EXPECT_EQ(h.text(h.find("public-profile-card")->children().front().children().front()), "K");  // the initial
}

TEST_F(PublicProfileFixture, ALoadFailureShowsTheBackButtonAndTheMessage) {
    struct Case {
        int status;
        std::string body;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {404, R"({"message":"Nutzer nicht gefunden"})", "Nutzer nicht gefunden"},
        {500, R"({"message":""})", "Profil nicht gefunden"},
        {200, R"({"username":"ohne id"})", "Ungültige Antwort des Servers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        open();
        ASSERT_TRUE(h.respond("GET", "/users/u7/public", c.status, c.body));
        EXPECT_EQ(h.text("public-profile-error"), c.expected);
        EXPECT_EQ(h.attribute("public-profile-error", "class"), "error-text");
        EXPECT_EQ(h.text("public-profile"), "← Zurück" + c.expected);
        EXPECT_FALSE(h.has("public-profile-add-friend"));
    }
    h.click("public-profile-back", "back");
    EXPECT_EQ(backs, 1);
}

TEST_F(PublicProfileFixture, TheFriendRequestIsSentForTheViewsUserAndTheBadgeReplacesTheButton) {
    h.mount<PublicProfileView>(h.context, "u/7", [this] { ++backs; });
    ASSERT_TRUE(h.respond("GET", "/users/u%2F7/public", 200, json{{"id", "other"}, {"username", "mia"}}.dump()));
    addFriend();
    const HttpRequest& sent = h.transport.requests().back();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(h.lastPath(), "/friends/request");
    EXPECT_EQ(json::parse(*sent.body), (json{{"userId", "u/7"}}));  // the view's input, not the answer's id
    EXPECT_EQ(headerValue(sent.headers, "Authorization"), "Bearer A1");
    EXPECT_EQ(h.text("public-profile-add-friend"), "...");
    EXPECT_TRUE(h.disabled("public-profile-add-friend"));
    EXPECT_EQ(h.attribute("public-profile-add-friend", "data-state"), "sending");

    addFriend();  // disabled: nothing more is sent
    EXPECT_EQ(h.transport.countOf("POST", "/friends/request"), 1u);

    ASSERT_TRUE(h.respond("POST", "/friends/request", 201, R"({"friendshipId":"f1"})"));
    EXPECT_FALSE(h.has("public-profile-add-friend"));
    EXPECT_EQ(h.text("public-profile-request-sent"), "✓ Anfrage gesendet");
}

TEST_F(PublicProfileFixture, ARefusedRequestShowsItsMessageInTheCardAndTheButtonReturns) {
    show();
    struct Case {
        int status;
        std::string body;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {409, R"({"message":"Ihr seid bereits befreundet"})", "Ihr seid bereits befreundet"},
        {500, R"({"message":""})", "Anfrage fehlgeschlagen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        addFriend();
        ASSERT_TRUE(h.respond("POST", "/friends/request", c.status, c.body));
        EXPECT_EQ(h.text("public-profile-request-error"), c.expected);
        EXPECT_EQ(h.attribute("public-profile-request-error", "class"), "error-box");
        EXPECT_EQ(h.text("public-profile-add-friend"), "+ Freund hinzufügen");
        EXPECT_FALSE(h.disabled("public-profile-add-friend"));
        EXPECT_EQ(h.text("public-profile-name"), "Mia M.");  // the profile stays
    }
    addFriend();
    EXPECT_FALSE(h.has("public-profile-request-error"));  // cleared when the next request starts
    ASSERT_TRUE(h.respond("POST", "/friends/request", 200, "{}"));
    EXPECT_TRUE(h.has("public-profile-request-sent"));
    EXPECT_FALSE(h.has("public-profile-request-error"));
}

TEST_F(PublicProfileFixture, WithoutAnAccessTokenTheProfileLoadsButNoRequestIsSent) {
    h.session.clear();
    show();
    addFriend();
    EXPECT_EQ(h.transport.requests().size(), 1u);
    EXPECT_EQ(h.text("public-profile-add-friend"), "+ Freund hinzufügen");
    EXPECT_FALSE(h.disabled("public-profile-add-friend"));
}

TEST_F(PublicProfileFixture, ReopeningOffersTheButtonAgainAndLateAnswersAreDropped) {
    show();
    addFriend();
    show();  // the profile is left and opened again before the answer
    ASSERT_TRUE(h.respond("POST", "/friends/request", 200, "{}"));
    EXPECT_FALSE(h.has("public-profile-request-sent"));
    EXPECT_EQ(h.text("public-profile-add-friend"), "+ Freund hinzufügen");

    open("u8");
    show();  // the answer for u8 arrives after that view is gone
    ASSERT_TRUE(h.respond("GET", "/users/u8/public", 404, R"({"message":"weg"})"));
    EXPECT_FALSE(h.has("public-profile-error"));
    EXPECT_EQ(h.text("public-profile-name"), "Mia M.");
}

}
}
