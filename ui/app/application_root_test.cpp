/*
 * Runs the whole interface against a scripted service, shell and token store, and checks what the
 * page shows, which requests went out and what the session keeps. A test usually starts the root,
 * signs in through the form, raises events on elements by their id and answers the requests that
 * result. After an answer, settle() has to run before the outcome is checked, since answers are
 * delivered through the loop. KeyringHarness swaps in a session whose token store holds its work
 * back, which makes the wait at the start testable to the millisecond.
 */
#include "ui/app/application_root.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ui/app/app_test_harness.h"
#include "ui/app/navigation.h"
#include "ui/app/pages.h"
#include "ui/core/language_context.h"
#include "ui/kit/html.h"
#include "ui/service/async_token_store.h"
#include "ui/service/fake_token_stores.h"
#include "ui/service/service_texts.h"

namespace kavrel {
namespace {

// The root over a session whose token store runs its calls only when the test lets it: never, for a keyring that
// hangs.
struct KeyringHarness : AppHarness {
    // An empty view to mount in place of the root, so that the root can be destroyed early.
    struct Blank final : kit::View {
        kit::Node render() override { return kit::div(); }
    };

    // Not owned: the jobs belong to the store below, and this pointer only lets the test run them.
    HeldJobs* keyringJobs = nullptr;
    // Each of these three is built on the one before, and members are destroyed in reverse order:
    // the client goes first, then the session, then the store.
    std::unique_ptr<BackgroundTokenStore> keyring;
    std::unique_ptr<Session> keyringSession;
    std::unique_ptr<ServiceClient> keyringClient;

    explicit KeyringHarness(BackgroundTokenStore::Opener open) {
        auto jobs = std::make_unique<HeldJobs>();
        // The pointer is taken before the next line moves the jobs into the store.
        keyringJobs = jobs.get();
        keyring = std::make_unique<BackgroundTokenStore>(loop, std::move(open), std::move(jobs));
        keyringSession = std::make_unique<Session>(*keyring);
        keyringClient = std::make_unique<ServiceClient>(transport, *keyringSession, kOrigin);
    }
    // The runtime belongs to a base class and so outlives the members declared here, while the
    // root's destructor still calls the client. Without this mount the root would be destroyed
    // after its client.
    ~KeyringHarness() { runtime.mount<Blank>(); }  // the root goes before the session it holds

    // Does what start() does, but over the session and client of this harness instead of the
    // inherited ones.
    void startOverKeyring() {
        root = &runtime.mount<ApplicationRoot>(
            AppContext{*keyringSession, *keyringClient, shell, localStore, loop.clock(), nullptr, "https://kavrel.app"});
        settle();
    }
    // Runs the work held back so far; settle() then lets the answers reach the root through the
    // loop.
    void keyringAnswers() {
        keyringJobs->runAll();
        settle();
    }
};

// A store that already holds a refresh token, as if left by an earlier sign-in.
std::unique_ptr<TokenStore> storeHolding(const std::string& token) {
    auto store = std::make_unique<MemoryTokenStore>();
    store->write(Session::kRefreshTokenKey, token);
    return store;
}

TEST(ApplicationRoot, AHangingKeyringGivesWayToTheLoginFormAndSignInStillWorks) {
    KeyringHarness h([] { return storeHolding("R0"); });
    h.startOverKeyring();
    EXPECT_TRUE(h.has("starting"));
    // Checks the limit from both sides: at 4999 ms the starting screen still shows, at 5000 ms the
    // login form has taken its place.
    h.loop.advance(ApplicationRoot::kTokenStoreWait - std::chrono::milliseconds(1));
    EXPECT_TRUE(h.has("starting"));
    h.loop.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(h.has("login-form"));
    // The store has not answered, so there is no token a refresh could be asked for.
    EXPECT_TRUE(h.transport.requests().empty());

    h.signIn("USER");
    ASSERT_TRUE(h.has("frame"));
    // The session already answers with the new token although the job that writes it is still held
    // back.
    EXPECT_EQ(h.keyringSession->storedRefreshToken(), "R1");
    EXPECT_EQ(h.keyringJobs->size(), 4u)
        << "opening, the first reads (device tokens, refresh token) and the new token wait in line";

    // The stored token arrives late: it neither replaces the new one nor restores anything.
    std::size_t requestsBefore = h.transport.requests().size();
    // m_tokenWait has been 0 since the timer ran out, so the late answer returns before
    // resumeStoredSession() and R0 causes no refresh request.
    h.keyringAnswers();
    EXPECT_TRUE(h.has("frame"));
    EXPECT_EQ(h.keyringSession->storedRefreshToken(), "R1");
    EXPECT_EQ(h.transport.requests().size(), requestsBefore);
}

TEST(ApplicationRoot, AKeyringAnsweringWithinTheWaitRestoresTheSession) {
    KeyringHarness h([] { return storeHolding("R0"); });
    h.startOverKeyring();
    // The constant counts whole seconds, so 5 / 2 gives 2 s, which is within the wait.
    h.loop.advance(ApplicationRoot::kTokenStoreWait / 2);
    h.keyringAnswers();
    ASSERT_EQ(h.transport.requests().size(), 1u);
    EXPECT_EQ(h.transport.requests().back().body, R"({"refreshToken":"R0"})");
    // Now 7 s have passed in all while the refresh is still unanswered. A timer that had not been
    // cancelled would have fired at 5 s and shown the login form.
    h.loop.advance(ApplicationRoot::kTokenStoreWait);
    EXPECT_TRUE(h.has("starting")) << "the wait ended with the answer";
    h.respond("POST", "/auth/refresh", 200, R"({"accessToken":"A1","refreshToken":"R1"})");
    h.respond("GET", "/users/me", 200, AppHarness::userJson("USER"));
    EXPECT_TRUE(h.has("frame"));
}

TEST(ApplicationRoot, ARefusingKeyringMeansSigningInAgain) {
    // An exception and a plain refusal must look the same to the root: an answer without a token.
    for (bool throws : {false, true}) {
        SCOPED_TRACE(throws ? "throws" : "answers with a refusal");
        KeyringHarness h([throws] { return std::make_unique<RefusingTokenStore>(throws); });
        h.startOverKeyring();
        h.keyringAnswers();
        ASSERT_TRUE(h.has("login-form"));
        // With no token to resume, the root goes to the login form without asking the service.
        EXPECT_TRUE(h.transport.requests().empty());
        h.signIn("USER");
        // This also runs the job that writes the new token. Whatever the store makes of it, the
        // session must go on with R1.
        h.keyringAnswers();
        EXPECT_TRUE(h.has("frame"));
        EXPECT_EQ(h.keyringSession->storedRefreshToken(), "R1");
    }
}

TEST(ApplicationRoot, WithoutStoredTokenTheLoginFormFollowsTheStartWithoutRequests) {
    AppHarness h;
    h.start();
    EXPECT_FALSE(h.root->starting());
    EXPECT_TRUE(h.has("login-form"));
    EXPECT_EQ(h.transport.requests().size(), 0u);
    EXPECT_EQ(h.text("login-submit"), "Anmelden");
    EXPECT_EQ(h.attribute("login-email", "autofocus"), "");
    EXPECT_NE(h.text("login-hint").find("https://kavrel.app"), std::string::npos);
    // The product name with its last two letters in the accent colour.
    EXPECT_NE(kit::toHtml(*h.runtime.sentTree(*h.root)).find(R"(Kavr<span class="accent">el</span>)"), std::string::npos);
}

TEST(ApplicationRoot, RestoresTheSessionFromTheStoredToken) {
    AppHarness h;
    // Written before start(), because the root loads the token when it is mounted. The key is
    // spelled out, so a change of the name under which tokens are stored shows up here.
    h.tokens.write("kavrel.refreshToken", "R0");
    h.start();
    EXPECT_TRUE(h.has("starting"));
    EXPECT_EQ(h.text("starting"), "Kavrel startet...");
    ASSERT_TRUE(h.transport.respondTo("POST", "/auth/refresh", 200, R"({"accessToken":"A1","refreshToken":"R1"})"));
    h.settle();
    // The tokens are there but the user is not, and the starting screen must last until both are.
    EXPECT_TRUE(h.has("starting"));
    ASSERT_TRUE(h.transport.respondTo("GET", "/users/me", 200, AppHarness::userJson("USER", "fr", "red_samurai")));
    h.settle();
    EXPECT_TRUE(h.has("frame"));
    EXPECT_EQ(h.session.accessToken(), "A1");
    EXPECT_EQ(h.session.storedRefreshToken(), "R1");
    EXPECT_EQ(h.page.skins.back(), "red_samurai");
    EXPECT_EQ(h.text("nav-library"), "Bibliothèque");
    // The page speaks the interface language, and its questions carry buttons in it: German from the start,
    // the user's language once it is known.
    ASSERT_EQ(h.page.languages.size(), 2u);
    // The first entry comes from mounted(), the second from applying the user's settings.
    EXPECT_EQ(h.page.languages.front().first, "de");
    EXPECT_EQ(h.page.languages.front().second.cancel, "Abbrechen");
    EXPECT_EQ(h.page.languages.back().first, "fr");
    EXPECT_EQ(h.page.languages.back().second.ok, "OK");
    EXPECT_EQ(h.page.languages.back().second.cancel, "Annuler");
}

TEST(ApplicationRoot, ARefusedStoredTokenIsRemovedSilently) {
    // A refusal by the service and a lost connection take the same path: in both cases the stored
    // token is removed.
    for (bool networkDown : {false, true}) {
        AppHarness h;
        h.tokens.write("kavrel.refreshToken", "R0");
        h.start();
        if (networkDown)
            h.transport.fail(0, "Keine Verbindung");
        else
            h.transport.respondTo("POST", "/auth/refresh", 401, R"({"message":"Sitzung abgelaufen"})");
        h.settle();
        EXPECT_TRUE(h.has("login-form"));
        // Nobody has tried to sign in yet, so an error above the form would have no visible cause.
        EXPECT_FALSE(h.has("login-error"));
        EXPECT_FALSE(h.session.storedRefreshToken());
    }
}

TEST(ApplicationRoot, AFailedSignInShowsTheServiceMessage) {
    AppHarness h;
    h.start();
    kit::Event form;
    // The spaces around the password are deliberate: they may belong to it and must reach the
    // service untouched, as the request body below shows.
    form.form = {{"email", "mika@example.org"}, {"password", " pw "}};
    h.event("login-form", "signIn", form);
    EXPECT_EQ(h.text("login-submit"), "Anmelden...");
    EXPECT_EQ(h.attribute("login-submit", "disabled"), "");
    EXPECT_EQ(h.transport.request(0).body, R"({"email":"mika@example.org","password":" pw "})");
    h.transport.respondTo("POST", "/auth/login", 401, R"({"message":"E-Mail oder Passwort ist falsch."})");
    h.settle();
    EXPECT_EQ(h.text("login-error"), "E-Mail oder Passwort ist falsch.");
    EXPECT_EQ(h.text("login-submit"), "Anmelden");

    // A failure without a message shows the fixed fallback.
    h.event("login-form", "signIn", form);
    h.transport.respondTo("POST", "/auth/login", 500, "");
    h.settle();
    // The empty body holds no message, so the text is formed from the status, and the "Unbekannter
    // Fehler" given by signIn() is not needed.
    EXPECT_EQ(h.text("login-error"), "Fehler 500");
}

TEST(ApplicationRoot, SignInAndSignOut) {
    AppHarness h;
    h.start();
    h.signIn("USER", "en", "oled_black");
    ASSERT_TRUE(h.has("frame"));
    EXPECT_EQ(h.page.skins.back(), "oled_black");
    EXPECT_EQ(h.text("nav-library"), "Library");
    EXPECT_EQ(h.text("user-name"), "mika");
    // The numbers come from the profile in userJson().
    EXPECT_EQ(h.text("user-level"), "Level 3 · 120 XP");
    EXPECT_NE(kit::toHtml(*h.runtime.sentTree(*h.root)).find(R"(Kavr<span class="accent">el</span>)"), std::string::npos);
    EXPECT_TRUE(h.has("library"));  // the library page

    h.event("logout", "logout");
    EXPECT_TRUE(h.has("frame"));  // stays usable while the service is told
    ASSERT_TRUE(h.transport.respondTo("POST", "/auth/logout", 200, "{}"));
    // The service is told the refresh token that came with the login, not the access token.
    EXPECT_EQ(h.transport.requests().back().body, R"({"refreshToken":"R1"})");
    h.settle();
    EXPECT_TRUE(h.has("login-form"));
    EXPECT_FALSE(h.session.storedRefreshToken());
    EXPECT_FALSE(h.session.accessToken());
    // The skin was the user's choice, so signing out returns to the default one.
    EXPECT_EQ(h.page.skins.back(), "dark_futuristic");
    EXPECT_EQ(h.text("login-submit"), "Sign in");  // the language stays
    const kit::Node* email = h.runtime.findElement("login-email");
    ASSERT_NE(email, nullptr);
    // The address stays for the next sign-in, while the password was cleared as soon as the user
    // had been loaded.
    EXPECT_EQ(*email->property("value"), "mika@example.org");
    EXPECT_EQ(*h.runtime.findElement("login-password")->property("value"), "");
}

TEST(ApplicationRoot, AUserWithoutSettingsOrProfileGetsTheDefaults) {
    AppHarness h;
    h.start();
    // The steps of signIn() are written out here because that helper always sends a profile.
    kit::Event form;
    form.form = {{"email", "a@b.c"}, {"password", "x"}};
    h.event("login-form", "signIn", form);
    h.transport.respondTo("POST", "/auth/login", 200, R"({"accessToken":"A1","refreshToken":"R1"})");
    h.settle();
    // Leaves only the id, the name and the role in the answer, so the skin, language, level and
    // points below are all defaults.
    h.transport.respondTo("GET", "/users/me", 200, AppHarness::userJson("USER", "", "", false));
    h.settle();
    EXPECT_EQ(h.page.skins.back(), "dark_futuristic");
    EXPECT_EQ(h.root->languageContext().language(), "de");
    EXPECT_EQ(h.text("user-level"), "Level 1 · 0 XP");
}

TEST(ApplicationRoot, SidebarEntriesFollowTheRole) {
    struct Case {
        std::string role;
        std::size_t entries;
        bool divider;
        bool manageUsers;
    };
    // A moderator sees four entries more than a user (14 against 10), an administrator one more
    // still, the management of users. An unknown role is treated like a plain user instead of
    // failing.
    const std::vector<Case> cases = {
        {"USER", 10, false, false},
        {"MODERATOR", 14, true, false},
        {"ADMIN", 15, true, true},
        {"HEADADMIN", 15, true, true},
        {"SUPERHERO", 10, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        AppHarness h;
        h.start();
        h.signIn(c.role);
        const kit::Node* list = h.runtime.findElement("nav-entries");
        ASSERT_NE(list, nullptr);
        std::size_t entries = 0;
        // The divider is a child of the same list, so only children marked as entries are counted.
        for (const auto& node : list->children()) {
            if (node.attribute("data-test") && *node.attribute("data-test") == "nav-entry")
                ++entries;
        }
        EXPECT_EQ(entries, c.entries);
        EXPECT_EQ(h.has("nav-divider"), c.divider);
        EXPECT_EQ(h.has("nav-adminUsers"), c.manageUsers);
        if (c.divider) {
            // The divider stands directly above "Import".
            for (std::size_t index = 0; index < list->children().size(); ++index) {
                if (list->children()[index].attribute("id") && *list->children()[index].attribute("id") == "nav-divider") {
                    // Looking at index + 1 relies on an entry following the divider.
                    EXPECT_EQ(*list->children()[index + 1].attribute("id"), "nav-import");
                }
            }
        }
    }
    // Asks for the entries directly to check their order: counted from 0, "adminUsers" comes right
    // after "ongoingRelease".
    auto admin = navigationEntries("ADMIN");
    EXPECT_EQ(admin[10].page, "ongoingRelease");
    EXPECT_EQ(admin[11].page, "adminUsers");
}

TEST(ApplicationRoot, NavigationHighlightsAndSwitchesPages) {
    AppHarness h;
    h.start();
    h.signIn("USER");
    EXPECT_EQ(h.attribute("nav-library", "class"), "nav-entry active");
    // The event carries the id of the page, which the root hands to navigate().
    h.event("nav-patchnotes", "navigate", {}, "patchnotes");
    EXPECT_EQ(h.root->activePage(), "patchnotes");
    EXPECT_TRUE(h.has("patchnotes"));
    EXPECT_EQ(h.attribute("nav-patchnotes", "class"), "nav-entry active");
    // The highlight has to move, not spread: the entry left behind loses it in the same rendering.
    EXPECT_EQ(h.attribute("nav-library", "class"), "nav-entry");
}

TEST(ApplicationRoot, AServiceOutOfReachIsReportedInTheInterfaceLanguage) {
    AppHarness h;
    h.start();
    h.signIn("USER", "en");
    h.event("nav-groups", "navigate", {}, "groups");
    auto load = h.transport.findPending("GET", "/groups");
    ASSERT_TRUE(load);
    // A failure with this text stands for a service out of reach and is replaced by the sentence
    // from the callback the root gave the client, here in English.
    h.transport.fail(*load, kConnectionFailedText);
    h.settle();
    EXPECT_EQ(h.text("groups-error"), "Could not connect to the service");

    // Other failures without a status keep their own text.
    h.event("nav-people", "navigate", {}, "people");
    // Leaving the page and coming back creates its view afresh, so the groups are requested a
    // second time.
    h.event("nav-groups", "navigate", {}, "groups");
    load = h.transport.findPending("GET", "/groups");
    ASSERT_TRUE(load);
    h.transport.fail(*load, "Die Antwort des Dienstes ist zu groß");
    h.settle();
    EXPECT_EQ(h.text("groups-error"), "Die Antwort des Dienstes ist zu groß");
}

TEST(ApplicationRoot, ChangingTheLanguageRendersEveryTextAgain) {
    AppHarness h;
    h.start();
    h.signIn("USER", "zh");
    h.event("nav-patchnotes", "navigate", {}, "patchnotes");
    // Kept for comparison: this page stays open during the change, so a different text afterwards
    // shows that child views are rendered again along with the root.
    std::string chineseTitle = h.text("patchnotes");
    // Loading the user again changes the language in the middle of a session, without signing out.
    h.root->refreshCurrentUser();
    h.transport.respondTo("GET", "/users/me", 200, AppHarness::userJson("USER", "pt"));
    h.settle();
    EXPECT_EQ(h.text("nav-library"), "Biblioteca");
    EXPECT_EQ(h.text("logout"), "Sair");
    EXPECT_NE(h.text("patchnotes"), chineseTitle);  // the child page followed as well
    EXPECT_NE(h.text("patchnotes").find("Notas"), std::string::npos) << h.text("patchnotes");
    EXPECT_EQ(h.attribute("bell-button", "title"), "Benachrichtigungen");  // fixed German text
}

TEST(ApplicationRoot, UpdateBannerAndInstall) {
    AppHarness h;
    UpdateOffer offer{"0.3.0", "Neue Sachen", "", "0.2.3"};
    // The first answer serves the check at the start and the following ones the presses of the
    // button: withdrawn, failed, offered. There are five checks for four answers, so the last
    // offer serves both attempts to install.
    h.shell.updateAnswers = {std::optional<UpdateOffer>(offer), std::optional<UpdateOffer>(), ServiceError{"kaputt", {}},
        std::optional<UpdateOffer>(offer)};
    h.start();
    EXPECT_FALSE(h.has("update-banner"));  // not for signed-out users
    h.signIn("USER");
    EXPECT_EQ(h.text("update-text"), "Update available: Version 0.3.0 – Neue Sachen");

    h.event("update-now", "installUpdate");  // withdrawn meanwhile: the button comes back
    EXPECT_EQ(h.text("update-now"), "Update now");
    EXPECT_TRUE(h.shell.installed.empty());

    // A withdrawn offer counts as no failure and leaves no error line.
    EXPECT_FALSE(h.has("update-error"));

    h.event("update-now", "installUpdate");  // check fails: shown in the banner, button usable
    // The log keeps its fixed German wording, while the banner shows the same message within the
    // interface language.
    EXPECT_EQ(h.page.logs.back(), "Update fehlgeschlagen: kaputt");
    EXPECT_EQ(h.text("update-error"), "Update failed: kaputt");
    // After a failure m_updateBusy is false again, so the user can try once more.
    EXPECT_EQ(h.attribute("update-now", "disabled"), "<none>");

    // This time the check succeeds and the installation itself fails, which must end in the same
    // error line.
    h.shell.installAnswer = ServiceError{"Signatur ungültig", {}};
    h.event("update-now", "installUpdate");
    EXPECT_EQ(h.text("update-error"), "Update failed: Signatur ungültig");
    // Handing over after a failed installation would end the running program with nothing to take
    // its place.
    EXPECT_EQ(h.shell.handOvers, 0);

    h.shell.installAnswer = Result<void>();
    h.event("update-now", "installUpdate");
    EXPECT_FALSE(h.has("update-error"));  // a new attempt clears the old failure
    EXPECT_EQ(h.shell.installed.back(), "0.3.0");
    // The installed version has started already: this one hands over instead of starting another.
    EXPECT_EQ(h.shell.handOvers, 1);
    EXPECT_EQ(h.shell.relaunches, 0);
}

TEST(ApplicationRoot, UpdateBannerOfInstallationsThatDoNotUpdateThemselves) {
    struct Case {
        UpdateRoute route;
        const char* hint;
    };
    // Both routes show a hint instead of the button, each with its own text.
    for (const auto& entry : {Case{UpdateRoute::PackageManager, "Please update through your package manager (e.g. apt upgrade)."},
             Case{UpdateRoute::Manual, "This installation does not update itself."}}) {
        AppHarness h;
        // The last field chooses the route. The test above leaves it out and gets the button, so
        // updating itself is the default.
        UpdateOffer offer{"0.3.0", "", "", "0.2.3", entry.route};
        h.shell.updateAnswers = {std::optional<UpdateOffer>(offer)};
        h.start();
        h.signIn("USER");
        // Without notes the text ends after the version, with no dash.
        EXPECT_EQ(h.text("update-text"), "Update available: Version 0.3.0");
        EXPECT_EQ(h.text("update-hint"), entry.hint);
        EXPECT_FALSE(h.has("update-now"));  // nothing to press that could only fail
    }
}

TEST(ApplicationRoot, VersionQuery) {
    AppHarness ok;
    ok.start();
    EXPECT_EQ(ok.root->programVersion(), "0.2.3");
    AppHarness failing;
    // Set before start(), since the root asks for the version only once, when it is mounted.
    failing.shell.version = ServiceError{"nicht verfügbar", {}};
    failing.start();
    EXPECT_EQ(failing.root->programVersion(), "—");
}

TEST(ApplicationRoot, NotificationTitleOpensTheTitlePageAndBackReturns) {
    AppHarness h;
    h.start();
    h.signIn("USER");
    h.transport.respondTo("GET", "/notifications/unread-count", 200, R"({"count":1})");
    h.settle();
    h.event("bell-button", "toggle");
    // The title's id arrives as a number; from here on it has to be the text "12", both in the
    // root and in the path of the next request.
    h.transport.respondTo("GET", "/notifications", 200, R"([{"id":"5","message":"Neu","isRead":true,"mediaTitleId":12}])");
    h.settle();
    h.event("bell-list", "choose", {}, "5");
    EXPECT_EQ(h.root->selectedTitleId(), "12");
    // Choosing a notification also closes the panel, which would otherwise cover the title page.
    EXPECT_FALSE(h.has("bell-panel"));
    ASSERT_TRUE(h.transport.respondTo("GET", "/media/12", 200, R"({"id":12,"type":"MOVIE","originalTitle":"Akira"})"));
    h.settle();
    EXPECT_EQ(h.text("cat-title"), "Akira");
    h.event("cat-back", "back");
    EXPECT_FALSE(h.has("cat-title"));
    EXPECT_TRUE(h.has("library"));
    // The title page only lay over the library, so the sidebar page never changed.
    EXPECT_EQ(h.root->activePage(), "library");
}

TEST(ApplicationRoot, LibraryEntryOpensTheDetailAndSuggestEditKeepsThePrefill) {
    AppHarness h;
    h.start();
    h.signIn("USER");
    // The library starts with the filter "WATCHING", so its first request names that status.
    ASSERT_TRUE(h.transport.respondTo("GET", "/library?status=WATCHING", 200,
        R"([{"id":"e1","status":"WATCHING","mediaTitle":{"id":"12","type":"MOVIE","originalTitle":"Akira"}}])"));
    h.settle();
    // Moves the filter away from its starting value, so that the check after going back can tell a
    // new view from one that was kept.
    h.event("library-status", "chooseStatus", {}, "all");
    ASSERT_TRUE(h.transport.respondTo("GET", "/library", 200,
        R"([{"id":"e1","status":"WATCHING","mediaTitle":{"id":"12","type":"MOVIE","originalTitle":"Akira"}}])"));
    h.settle();
    h.event("library-grid", "selectEntry", {}, "e1");
    ASSERT_TRUE(h.root->selectedEntry());
    EXPECT_EQ(h.root->selectedEntry()->mediaTitle.originalTitle, "Akira");
    EXPECT_EQ(h.text("td-title"), "Akira");
    EXPECT_FALSE(h.has("library"));

    // Back: the library is created afresh, on "WATCHING" again.
    std::size_t before = h.transport.countOf("GET", "/library?status=WATCHING");
    h.event("td-back", "back");
    EXPECT_TRUE(h.has("library"));
    EXPECT_EQ(h.transport.countOf("GET", "/library?status=WATCHING"), before + 1);
    EXPECT_EQ(h.attribute("library-status-WATCHING", "class"), "filter-pill selected");
    // The new view has no entries of its own yet; they must arrive before one can be selected
    // again.
    ASSERT_TRUE(h.transport.respondTo("GET", "/library?status=WATCHING", 200,
        R"([{"id":"e1","status":"WATCHING","mediaTitle":{"id":"12","type":"MOVIE","originalTitle":"Akira"}}])"));
    h.settle();

    h.event("library-grid", "selectEntry", {}, "e1");
    h.event("td-suggest-edit", "suggestEdit");
    // startSubmission() closes the detail pages first, so the entry is gone once the wizard shows.
    EXPECT_FALSE(h.root->selectedEntry());
    EXPECT_EQ(h.root->activePage(), "submit");
    ASSERT_NE(h.root->submissionPrefill(), nullptr);
    // Compared as parsed JSON, so the order of the keys does not matter.
    EXPECT_EQ(*h.root->submissionPrefill(), nlohmann::json::parse(
        R"({"targetMediaTitleId":"12","type":"MOVIE","originalTitle":"Akira","language":"de","title":"Akira"})"));
    // The wizard opens on the first step of a change suggestion.
    EXPECT_EQ(h.attribute("wizard-card", "data-step"), "Titel");
    EXPECT_FALSE(h.has("wizard-step-Typ"));

    h.event("nav-search", "navigate", {}, "search");
    // Choosing a page drops the prefill through clearSelections(), which is why the wizard opened
    // next starts empty.
    EXPECT_EQ(h.root->submissionPrefill(), nullptr);
    EXPECT_TRUE(h.has("search"));

    // The sidebar entry opens an empty wizard for a new title.
    h.event("nav-submit", "navigate", {}, "submit");
    EXPECT_EQ(h.attribute("wizard-card", "data-step"), "Typ");
}

TEST(ApplicationRoot, ASearchResultOpensTheTitlePageWhoseAddLeadsToTheLibrary) {
    AppHarness h;
    h.start();
    h.signIn("USER");
    h.event("nav-search", "navigate", {}, "search");
    ASSERT_TRUE(h.transport.respondTo("GET", "/media/search?", 200,
        R"({"items":[{"id":"12","type":"SERIES","originalTitle":"Kyojin"}]})"));
    h.settle();
    h.event("search-results", "selectTitle", {}, "12");
    // The search result only supplies the id; the title page then loads the title itself.
    EXPECT_EQ(h.root->selectedTitleId(), "12");
    ASSERT_TRUE(h.transport.respondTo("GET", "/media/12", 200, R"({"id":"12","type":"SERIES","originalTitle":"Kyojin"})"));
    h.settle();
    h.event("cat-add", "addToLibrary");
    ASSERT_TRUE(h.transport.respondTo("PUT", "/library/12", 200,
        R"({"id":"e1","status":"PLANNED","mediaTitle":{"id":"12","type":"SERIES","originalTitle":"Kyojin"}})"));
    h.settle();
    h.event("cat-in-library", "goToLibrary");
    // The title was opened over the search, so merely closing it would lead back there. This
    // button has to choose the library and close the title page at once.
    EXPECT_FALSE(h.root->selectedTitleId());
    EXPECT_EQ(h.root->activePage(), "library");
    EXPECT_TRUE(h.has("library"));
}

}
}

namespace kavrel {
namespace {

TEST(ApplicationRoot, EverySidebarPageOfTheTableOpensFromTheSidebar) {
    AppHarness h;
    h.start();
    // This role is offered each sidebar page of the table, which the loop needs in order to open
    // them all.
    h.signIn("HEADADMIN");
    for (const auto& page : pageTable()) {
        std::string id(page.id);
        SCOPED_TRACE(id);
        // Detail pages have no entry in the sidebar, since they cannot open without an item.
        EXPECT_EQ(h.has("nav-" + id), !page.isDetail());
        if (page.isDetail())
            continue;
        h.event("nav-" + id, "navigate", {}, id);
        EXPECT_EQ(h.root->activePage(), id);
        EXPECT_EQ(h.attribute("nav-" + id, "class"), "nav-entry active");
    }
}

TEST(ApplicationRoot, ADetailPageCoversWhatItWasOpenedOverAndBackShowsThatAgain) {
    AppHarness h;
    h.start();
    h.signIn("USER");
    h.event("nav-groups", "navigate", {}, "groups");
    // The root is called directly instead of through a view, so settle() is needed to render the
    // change.
    h.root->openGroup("g1");
    h.settle();
    EXPECT_TRUE(h.has("group"));
    EXPECT_FALSE(h.has("groups"));
    // Opening a detail page leaves m_activePage alone, and the highlight follows that field.
    EXPECT_EQ(h.attribute("nav-groups", "class"), "nav-entry active");

    // The group and the title are now both open. The title shows because its row comes first in
    // the page table, not because it was opened last.
    h.root->openTitle("12");
    h.settle();
    ASSERT_TRUE(h.transport.respondTo("GET", "/media/12", 200, R"({"id":12,"type":"MOVIE","originalTitle":"Akira"})"));
    h.settle();
    EXPECT_EQ(h.text("cat-title"), "Akira");
    EXPECT_FALSE(h.has("group"));
    // Closes the title only; the group kept its item "g1" and shows again.
    h.event("cat-back", "back");
    EXPECT_TRUE(h.has("group"));
    EXPECT_FALSE(h.has("cat-title"));
    h.event("group-back", "back");
    EXPECT_TRUE(h.has("groups"));
    EXPECT_FALSE(h.has("group"));

    // Choosing a page in the sidebar closes every detail page.
    h.root->openUser("u1");
    h.root->openTitle("12");
    h.settle();
    h.event("nav-library", "navigate", {}, "library");
    EXPECT_TRUE(h.has("library"));
    // Both pages are checked because closing only the title would uncover the user's page beneath
    // it.
    EXPECT_FALSE(h.root->selectedTitleId());
    EXPECT_FALSE(h.has("public-profile"));
}

TEST(ApplicationRoot, APageTheRoleIsNotOfferedShowsTheLibrary) {
    AppHarness h;
    h.start();
    h.signIn("USER");
    // The sidebar offers this role no such entry, so the root is called directly, as after a
    // change of role with the page still chosen.
    h.root->navigate("adminUsers");
    h.settle();
    EXPECT_TRUE(h.has("library"));
    EXPECT_FALSE(h.has("user-roles"));
    // An id missing from the table must lead to the library as well, not to a null row.
    h.root->navigate("noSuchPage");
    h.settle();
    EXPECT_TRUE(h.has("library"));
    h.root->navigate("title");  // a detail page opens only with its item
    h.settle();
    EXPECT_TRUE(h.has("library"));
}

TEST(ApplicationRoot, AViewThatChangedTheUserRefreshesItThroughItsContext) {
    AppHarness h;
    h.start();
    h.signIn("USER", "en", "oled_black");
    EXPECT_EQ(h.text("user-avatar"), "M");  // no picture yet: the initial
    h.root->appContext().refreshCurrentUser();  // what the settings and profile pages call after a save
    auto reloaded = nlohmann::json::parse(AppHarness::userJson("USER", "de", "clean_light"));
    // The service gives a path without a host. The frame has to put the client's origin before it,
    // which the address expected at the end shows.
    reloaded["profile"]["avatarUrl"] = "/uploads/avatars/a.png";
    ASSERT_TRUE(h.transport.respondTo("GET", "/users/me", 200, reloaded.dump()));
    h.settle();
    // The skin, the language and the picture all change from this one answer, without a new
    // sign-in.
    EXPECT_EQ(h.page.skins.back(), "clean_light");
    EXPECT_EQ(h.text("nav-library"), "Bibliothek");
    // The sidebar's picture follows the reloaded profile.
    EXPECT_NE(kit::toHtml(*h.runtime.sentTree(*h.root)).find(R"(src="http://service.test/uploads/avatars/a.png")"),
        std::string::npos);
}

}
}
