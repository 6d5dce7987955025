/*
 * Drives a mounted ProfileView through a harness that records its requests, and reads the rendered
 * nodes by id. A test opens the page, which by itself asks for the two library lists, then fires
 * input, click or submit events, checks what was sent, answers it by hand and looks at the result.
 * Time is moved by hand as well, so the marks can be checked to the millisecond. What the view
 * reports to its owner, user reloads and opened entries, is collected in the fixture.
 */
#include "ui/profile/profile_view.h"

#include <chrono>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ui/core/view_harness.h"

namespace kavrel {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Without an argument the user has no profile at all, so the page has to start from its own
// defaults.
CurrentUser member(std::optional<UserProfile> profile = std::nullopt) {
    return CurrentUser{"u1", "mika", "USER", std::move(profile), std::nullopt};
}

// The title's values follow from the entry's id: entry "1" carries title "t1" named "Title 1", so
// a card's data-title-id tells which entry it shows.
json entryJson(const std::string& id, const std::string& status, bool isFavorite) {
    return {{"id", id}, {"status", status}, {"isFavorite", isFavorite},
        {"mediaTitle", {{"id", "t" + id}, {"type", "ANIME"}, {"originalTitle", "Title " + id},
                           {"translations", json::array()}}}};
}

// Googletest builds a new fixture for each test, so requests, reloads and selections start from
// nothing.
struct ProfileFixture : ::testing::Test {
    ViewHarness h;
    int refreshes = 0;
    std::vector<std::string> selected;

    // Reloads are counted, not carried out: the view keeps its user unless a test calls
    // setInputs() itself.
    ProfileFixture() { h.context.refreshCurrentUser = [this] { ++refreshes; }; }

    // Mounting already sends both list requests while the session has a token. The returned view
    // is for tests that call it directly.
    ProfileView& open(CurrentUser user = member()) {
        return h.mount<ProfileView>(h.context, std::move(user),
            [this](const LibraryEntry& entry) { selected.push_back(entry.id); });
    }

    std::string value(const std::string& id) const {
        const kit::Node* control = h.find(id);
        // A missing control and one without a value both give "<no value>", so a check for an
        // empty field cannot pass because the field is absent.
        const std::string* shown = control ? control->property("value") : nullptr;
        return shown ? *shown : "<no value>";
    }
    json lastJson() const { return json::parse(h.lastBody()); }
    std::size_t patches(const std::string& path) const { return h.transport.countOf("PATCH", path); }

    void saveProfile(const std::string& displayName, const std::string& bio) {
        h.input("profile-display-name", "displayName", displayName);
        h.input("profile-bio", "bio", bio);
        kit::Event submit;
        // The submit carries the fields itself, so the view reads them from the event and not from
        // what the input events left.
        submit.form = {{"displayName", displayName}, {"bio", bio}};
        h.event("profile-form", "saveProfile", submit);
    }
    void changePassword(const std::string& current, const std::string& fresh, const std::string& confirmation) {
        h.input("password-current", "currentPassword", current);
        h.input("password-new", "newPassword", fresh);
        h.input("password-confirm", "newPasswordConfirm", confirmation);
        // Submitted without fields, unlike the profile form above: this takes the other way
        // through the view, where the values held from the input events are used.
        h.event("password-form", "changePassword");
    }
    // Goes past the file chooser: the drop handler hands the file straight to the upload.
    void dropAvatar() {
        kit::Event drop;
        drop.file = kit::PickedFile{"me.png", "image/png", "bytes"};
        h.event("profile-avatar-drop", "dropAvatar", drop);
    }
};

TEST_F(ProfileFixture, AUserWithoutProfileStartsEmptyPrivateAndLoadsBothLists) {
    open();
    // With no picture the avatar shows a capital initial, here of "mika".
    EXPECT_EQ(h.text("profile-avatar"), "M");
    EXPECT_EQ(h.text("profile-avatar-overlay"), "Change");
    EXPECT_EQ(h.attribute("profile-avatar-drop", "title"), "Change profile picture");
    EXPECT_EQ(h.text("profile-username"), "mika");
    EXPECT_EQ(h.text("profile-level"), "Level 1 · 0 XP");
    EXPECT_EQ(value("profile-display-name"), "");
    EXPECT_EQ(h.attribute("profile-display-name", "placeholder"), "mika");
    EXPECT_EQ(h.attribute("profile-display-name", "maxlength"), "50");
    EXPECT_EQ(value("profile-bio"), "");
    EXPECT_EQ(h.attribute("profile-bio", "maxlength"), "300");
    EXPECT_EQ(h.attribute("profile-public-switch", "aria-checked"), "false");
    EXPECT_EQ(h.attribute("profile-public-switch", "title"), "Private - click to publish");
    EXPECT_FALSE(h.has("profile-error"));
    EXPECT_FALSE(h.has("profile-saved"));
    EXPECT_EQ(h.attribute("password-new", "minlength"), "8");
    EXPECT_EQ(h.attribute("password-current", "type"), "password");

    EXPECT_EQ(h.text("profile-watching-loading"), "Loading...");
    EXPECT_EQ(h.text("profile-favorites-loading"), "Loading...");
    // Exactly two requests, in the order in which mounted() starts them: the filtered list first,
    // then the whole library.
    ASSERT_EQ(h.transport.requests().size(), 2u);
    EXPECT_EQ(h.transport.path(0), "/library?status=WATCHING");
    EXPECT_EQ(h.transport.path(1), "/library");
}

TEST_F(ProfileFixture, FieldsComeFromTheProfileOnceWhileTheHeaderFollowsTheReloadedUser) {
    UserProfile profile;
    profile.displayName = "Mika M.";
    profile.bio = "Mag Mecha.";
    profile.isPublic = true;
    profile.avatarUrl = "/uploads/avatars/a.webp";
    profile.level = 4;
    profile.xp = 120;
    ProfileView& view = open(member(profile));
    EXPECT_EQ(value("profile-display-name"), "Mika M.");
    EXPECT_EQ(value("profile-bio"), "Mag Mecha.");
    EXPECT_EQ(h.attribute("profile-public-switch", "aria-checked"), "true");
    EXPECT_EQ(h.attribute("profile-public-switch", "title"), "Public - click to hide");
    EXPECT_EQ(h.text("profile-level"), "Level 4 · 120 XP");
    const kit::Node* avatar = h.find("profile-avatar");
    ASSERT_TRUE(avatar && !avatar->children().empty());
    // The profile stores a path without a host; the origin of the service is put in front of it.
    EXPECT_EQ(*avatar->children().back().attribute("src"), "http://service.test/uploads/avatars/a.webp");

    // Has a different name and no picture, bio or public flag. If the view took its fields over
    // again, the name and the switch would change below.
    UserProfile reloaded;
    reloaded.displayName = "Someone else";
    reloaded.level = 5;
    reloaded.xp = 130;
    CurrentUser user = member(reloaded);
    user.username = "mika2";
    view.setInputs(h.context, user, [](const LibraryEntry&) { });
    // setInputs() only stores the user, so the render is asked for here before the page is read.
    view.invalidate();
    h.settle();
    EXPECT_EQ(h.text("profile-username"), "mika2");
    EXPECT_EQ(h.text("profile-level"), "Level 5 · 130 XP");
    EXPECT_EQ(h.text("profile-avatar"), "M");  // the avatar went with the reloaded profile
    // "Someone else" has reached the view's user, but the field still shows the text copied when
    // the page was created.
    EXPECT_EQ(value("profile-display-name"), "Mika M.");
    EXPECT_EQ(h.attribute("profile-public-switch", "aria-checked"), "true");
}

TEST_F(ProfileFixture, SaveSendsTheFieldsAsTypedAndShowsTheMarkForTwoSeconds) {
    open();
    saveProfile("  Mika ", "");
    ASSERT_EQ(patches("/users/me/profile"), 1u);
    // The blanks around the name and the empty bio both arrive: the view neither trims nor leaves
    // out a field.
    EXPECT_EQ(lastJson(), (json{{"displayName", "  Mika "}, {"bio", ""}}));
    EXPECT_EQ(h.text("profile-save"), "Saving...");
    EXPECT_TRUE(h.disabled("profile-save"));

    h.respond("PATCH", "/users/me/profile", 200, "{}");
    // One reload, which follows the good answer and not the sending.
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(h.text("profile-saved"), "✓ Saved");
    EXPECT_FALSE(h.disabled("profile-save"));
    // The mark lasts 2000 ms: it must still be there after 1999 and be gone one millisecond later.
    h.loop.advance(1999ms);
    h.settle();
    EXPECT_TRUE(h.has("profile-saved"));
    h.loop.advance(1ms);
    h.settle();
    EXPECT_FALSE(h.has("profile-saved"));
}

TEST_F(ProfileFixture, AFailedSaveShowsTheMessageOrTheFallbackAndKeepsTheFields) {
    open();
    struct Case {
        std::string body;
        std::string shown;
    };
    // The service's own message wins; an empty one gives way to the fallback. Both cases run on
    // the same page, so the second also shows that saving works again after a failure.
    for (const Case& c : {Case{R"({"message":"Anzeigename zu lang"})", "Anzeigename zu lang"},
             Case{R"({"message":""})", "Speichern fehlgeschlagen"}}) {
        SCOPED_TRACE(c.shown);
        saveProfile("Mika", "Hallo");
        h.respond("PATCH", "/users/me/profile", 400, c.body);
        EXPECT_EQ(h.text("profile-error"), c.shown);
        EXPECT_EQ(value("profile-display-name"), "Mika");
        EXPECT_EQ(value("profile-bio"), "Hallo");
        EXPECT_FALSE(h.has("profile-saved"));
        EXPECT_FALSE(h.disabled("profile-save"));
    }
    EXPECT_EQ(refreshes, 0);
}

TEST_F(ProfileFixture, VisibilityChangesOnlyWhenTheServiceAgrees) {
    open();
    h.click("profile-public-switch", "toggleVisibility");
    EXPECT_EQ(lastJson(), (json{{"isPublic", true}}));
    // Locked while the change is under way, so a second click cannot send the opposite value in
    // between.
    EXPECT_TRUE(h.disabled("profile-public-switch"));
    h.respond("PATCH", "/users/me/profile", 200, "{}");
    EXPECT_EQ(h.attribute("profile-public-switch", "aria-checked"), "true");
    EXPECT_EQ(refreshes, 1);

    // The page is public by now, so the same click asks for false.
    h.click("profile-public-switch", "toggleVisibility");
    EXPECT_EQ(lastJson(), (json{{"isPublic", false}}));
    h.respond("PATCH", "/users/me/profile", 500, R"({"message":""})");
    EXPECT_EQ(h.text("profile-error"), "Speichern fehlgeschlagen");
    // Still public: the refused change never reached the shown value. The reload count stays at 1
    // for the same reason.
    EXPECT_EQ(h.attribute("profile-public-switch", "aria-checked"), "true");
    EXPECT_FALSE(h.disabled("profile-public-switch"));
    EXPECT_EQ(refreshes, 1);

    h.click("profile-public-switch", "toggleVisibility");  // a new attempt clears the old error
    EXPECT_FALSE(h.has("profile-error"));
}

TEST_F(ProfileFixture, PasswordRulesAreCheckedBeforeAnythingIsSent) {
    open();
    struct Case {
        std::string name;
        std::string fresh;
        std::string confirmation;
        std::string shown;
    };
    // The umlaut case tells characters from bytes: 7 characters are 14 bytes in UTF-8, so a count
    // of bytes would let it through. The last case has the needed length and differs only in its
    // final digit.
    const std::vector<Case> cases = {
        {"seven characters", "1234567", "1234567", "New password must be at least 8 characters"},
        {"too short comes before the mismatch", "1234567", "7654321", "New password must be at least 8 characters"},
        {"seven umlauts are seven characters", "äöüäöüä", "äöüäöüä", "New password must be at least 8 characters"},
        {"eight but different", "12345678", "12345679", "The new passwords don't match"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        changePassword("old-secret", c.fresh, c.confirmation);
        EXPECT_EQ(h.text("password-error"), c.shown);
        // A broken rule leaves the typed password in place; only a successful change empties it.
        EXPECT_EQ(value("password-new"), c.fresh);
    }
    // Four attempts on one page, and not one became a request.
    EXPECT_EQ(patches("/users/me/password"), 0u);
    EXPECT_FALSE(h.has("profile-error"));
}

namespace {

// The ids of the fields below a node, in order.
std::vector<std::string> fieldIdsBelow(const kit::Node& node) {
    std::vector<std::string> ids;
    // Stops at nodes that are not elements before a tag or an attribute is asked for.
    if (!node.isElement())
        return ids;
    // Counts input elements only, not text areas. Each one found needs an id, because the result
    // is used without a check.
    if (node.tag() == "input")
        ids.push_back(*node.attribute("id"));
    // A node's own id comes before those of its children, and children are taken in turn, so the
    // result has the order of the page.
    for (const kit::Node& child : node.children()) {
        auto below = fieldIdsBelow(child);
        ids.insert(ids.end(), below.begin(), below.end());
    }
    return ids;
}

}

TEST_F(ProfileFixture, ThePasswordCardHasTheCurrentPasswordAloneAndTheNewOnesSideBySideBelow) {
    open();
    const kit::Node* pair = h.find("password-new-pair");
    ASSERT_NE(pair, nullptr);
    // The children are the two wrappers, each with a label and an input, which is why the ids are
    // searched further down.
    EXPECT_EQ(pair->children().size(), 2u);
    EXPECT_EQ(fieldIdsBelow(*pair), (std::vector<std::string>{"password-new", "password-confirm"}));
    EXPECT_EQ(fieldIdsBelow(*h.find("password-form")),
        (std::vector<std::string>{"password-current", "password-new", "password-confirm"}));
}

TEST_F(ProfileFixture, AChangedPasswordEmptiesTheFieldsAndShowsTheMarkForThreeSeconds) {
    open();
    changePassword("old-secret", "new-secret", "new-secret");
    ASSERT_EQ(patches("/users/me/password"), 1u);
    // The confirmation is compared in the view and does not go to the service.
    EXPECT_EQ(lastJson(), (json{{"currentPassword", "old-secret"}, {"newPassword", "new-secret"}}));
    EXPECT_EQ(h.text("password-change"), "Saving...");
    EXPECT_FALSE(h.disabled("profile-save"));  // the profile form has its own busy state

    h.respond("PATCH", "/users/me/password", 200, "{}");
    EXPECT_EQ(h.text("password-changed"), "✓ Password changed");
    for (const char* field : {"password-current", "password-new", "password-confirm"})
        EXPECT_EQ(value(field), "") << field;
    // A password change alters nothing the page shows of the user, so no reload is asked for.
    EXPECT_EQ(refreshes, 0);
    // The same check on both sides of the limit as for the profile mark, here at 3000 ms.
    h.loop.advance(2999ms);
    h.settle();
    EXPECT_TRUE(h.has("password-changed"));
    h.loop.advance(1ms);
    h.settle();
    EXPECT_FALSE(h.has("password-changed"));
}

TEST_F(ProfileFixture, AFailedPasswordChangeKeepsTheFieldsAndLeavesThePageErrorAlone) {
    open();
    // Leaves an error above the cards, so that the loop can show that password attempts neither
    // clear nor replace it.
    saveProfile("Mika", "");
    h.respond("PATCH", "/users/me/profile", 500, R"({"message":"Profil gesperrt"})");
    for (const auto& [body, shown] : std::vector<std::pair<std::string, std::string>>{
             {R"({"message":"Aktuelles Passwort falsch"})", "Aktuelles Passwort falsch"},
             {R"({"message":""})", "Fehler beim Ändern"}}) {
        SCOPED_TRACE(shown);
        changePassword("wrong", "new-secret", "new-secret");
        h.respond("PATCH", "/users/me/password", 400, body);
        EXPECT_EQ(h.text("password-error"), shown);
        EXPECT_EQ(value("password-current"), "wrong");
        EXPECT_EQ(value("password-confirm"), "new-secret");
        EXPECT_FALSE(h.disabled("password-change"));
        // Holds for the refused request as well: its message goes to the line inside the password
        // card.
        EXPECT_EQ(h.text("profile-error"), "Profil gesperrt");
    }
    saveProfile("Mika", "");  // and a profile action leaves the password error alone
    EXPECT_EQ(h.text("password-error"), "Fehler beim Ändern");
}

TEST_F(ProfileFixture, AnAvatarIsUploadedThenSavedThenTheUserReloaded) {
    open();
    dropAvatar();
    ASSERT_EQ(h.lastPath(), "/uploads/avatars");
    // Refers into the transport's own list, so it is read before the next request is added.
    const HttpRequest& upload = h.transport.requests().back();
    ASSERT_TRUE(upload.file.has_value());
    EXPECT_EQ(upload.file->field, "file");
    EXPECT_EQ(upload.file->fileName, "me.png");
    EXPECT_EQ(headerValue(upload.headers, "Authorization"), "Bearer A1");
    EXPECT_EQ(h.text("profile-avatar-overlay"), "Uploading...");
    h.click("profile-avatar-drop", "pickAvatar");  // ignored while uploading
    EXPECT_EQ(h.transport.countOf("POST", "/uploads/avatars"), 1u);

    h.respond("POST", "/uploads/avatars", 200, R"({"url":"/uploads/avatars/x.webp"})");
    // The address from the upload's answer is passed on unchanged, as the only member of the
    // profile change.
    EXPECT_EQ(lastJson(), (json{{"avatarUrl", "/uploads/avatars/x.webp"}}));
    // The upload alone does not count as a changed profile; the reload waits until the address is
    // stored.
    EXPECT_EQ(refreshes, 0);
    h.respond("PATCH", "/users/me/profile", 200, "{}");
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(h.text("profile-avatar-overlay"), "Change");
    EXPECT_FALSE(h.has("profile-error"));
}

TEST_F(ProfileFixture, AFailedAvatarUploadShowsWhyAndEnds) {
    open();
    // Queued before the click, since the chooser takes its answer from here.
    h.page.fileAnswers.push_back(kit::PickedFile{"big.png", "image/png", "bytes"});
    h.click("profile-avatar-drop", "pickAvatar");
    h.respond("POST", "/uploads/avatars", 413, "Payload Too Large");
    // The body is no JSON and so offers no message: the fallback is shown with the status added.
    // The empty message further down gives the fallback without a number.
    EXPECT_EQ(h.text("profile-error"), "Upload fehlgeschlagen (413)");
    EXPECT_EQ(h.text("profile-avatar-overlay"), "Change");
    // With no address to store, the second step must not start.
    EXPECT_EQ(patches("/users/me/profile"), 0u);

    dropAvatar();
    // The new upload clears the old error when it is sent, before any answer.
    EXPECT_FALSE(h.has("profile-error"));
    h.respond("POST", "/uploads/avatars", 200, R"({"url":"/uploads/avatars/x.webp"})");
    // Now the second step fails: the file was accepted, but its address was not stored, so the
    // user is not reloaded.
    h.respond("PATCH", "/users/me/profile", 500, R"({"message":""})");
    EXPECT_EQ(h.text("profile-error"), "Upload fehlgeschlagen");
    EXPECT_EQ(h.text("profile-avatar-overlay"), "Change");
    EXPECT_EQ(refreshes, 0);
}

TEST_F(ProfileFixture, ListsShowWatchingAndFavouritesAndAFailureAsEmpty) {
    open();
    h.respond("GET", "/library?status=WATCHING", 500, R"({"message":"kaputt"})");
    EXPECT_EQ(h.text("profile-watching-empty"), "Nothing in progress right now.");
    h.respond("GET", "/library", 200,
        json::array({entryJson("1", "WATCHING", true), entryJson("2", "COMPLETED", false),
                         entryJson("3", "COMPLETED", true)})
            .dump());
    // Of the three entries, 1 and 3 are favourites; their status plays no part, and they keep the
    // order of the answer.
    auto favourites = h.tests("library-card", "profile-favorites");
    ASSERT_EQ(favourites.size(), 2u);
    EXPECT_EQ(*favourites[0]->attribute("data-title-id"), "t1");
    EXPECT_EQ(*favourites[1]->attribute("data-title-id"), "t3");
    EXPECT_FALSE(h.has("profile-error"));  // a list failure is no page error
}

TEST_F(ProfileFixture, AnEntryBothWatchedAndFavouriteOpensFromEitherSection) {
    open();
    // Both requests get the same answer, so one entry stands in both sections.
    const std::string both = json::array({entryJson("1", "WATCHING", true)}).dump();
    h.respond("GET", "/library?status=WATCHING", 200, both);
    h.respond("GET", "/library", 200, both);
    EXPECT_EQ(h.tests("library-card", "profile-watching").size(), 1u);
    EXPECT_EQ(h.tests("library-card", "profile-favorites").size(), 1u);
    // A card's key is the section's id, a slash and the entry's id. With the entry's id alone the
    // two cards could not be told apart.
    h.click("profile-watching-grid", "selectEntry", "profile-watching/1");
    h.click("profile-favorites-grid", "selectEntry", "profile-favorites/1");
    EXPECT_EQ(selected, (std::vector<std::string>{"1", "1"}));
}

TEST_F(ProfileFixture, WithoutATokenNothingIsSentAndNothingChanges) {
    // Before open(), because mounting would already send the list requests.
    h.session.clear();
    open();
    saveProfile("Mika", "");
    h.click("profile-public-switch", "toggleVisibility");
    changePassword("old-secret", "new-secret", "new-secret");
    dropAvatar();
    h.page.fileAnswers.push_back(kit::PickedFile{"me.png", "image/png", "bytes"});
    h.click("profile-avatar-drop", "pickAvatar");
    EXPECT_EQ(h.page.fileAnswers.size(), 1u);  // no file chooser either
    EXPECT_TRUE(h.transport.requests().empty());
    // Nothing was sent, so neither a list nor an error ever arrives, and the sections stay at
    // loading.
    EXPECT_TRUE(h.has("profile-watching-loading"));
    EXPECT_TRUE(h.has("profile-favorites-loading"));
    EXPECT_FALSE(h.has("profile-error"));
    EXPECT_FALSE(h.has("password-error"));
    EXPECT_FALSE(h.disabled("profile-save"));
    EXPECT_FALSE(h.disabled("profile-public-switch"));
    EXPECT_FALSE(h.disabled("password-change"));
    EXPECT_EQ(h.text("profile-avatar-overlay"), "Change");
}

TEST_F(ProfileFixture, AnswersAfterThePageIsGoneAreDropped) {
    open();
    saveProfile("Mika", "");
    dropAvatar();
    // A new page takes the place of the first while its save and upload are unanswered. The empty
    // callback is allowed: the view tests it before calling.
    h.runtime.mount<ProfileView>(h.context, member(), ProfileView::SelectEntry{});
    h.settle();
    EXPECT_TRUE(h.respond("PATCH", "/users/me/profile", 200, "{}"));
    EXPECT_TRUE(h.respond("POST", "/uploads/avatars", 200, R"({"url":"/uploads/avatars/x.webp"})"));
    EXPECT_TRUE(h.respond("GET", "/library?status=WATCHING", 200, "[]"));
    // The save was answered with success, but its callback belonged to the old page and did not
    // run.
    EXPECT_EQ(refreshes, 0);
    EXPECT_FALSE(h.has("profile-saved"));
    EXPECT_EQ(patches("/users/me/profile"), 1u);  // the old page's upload did not go on to save
}

}
}
