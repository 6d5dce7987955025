/*
 * Tests SettingsView through its drawn page, with a harness in place of the server and TestShell
 * in place of the system. A test opens the view, acts on elements by their ids and then compares
 * the page with the requests sent, the local record, the skins applied and the calls the shell
 * received. Saves and update checks stay open until the test answers them, so the busy state in
 * between can be examined. Several tests mount the view repeatedly on one harness, which is why
 * they reset the store or the recorded skins between cases.
 */
#include "ui/profile/settings_view.h"

#include <array>
#include <type_traits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ui/core/text_catalogue.h"
#include "ui/core/view_harness.h"
#include "ui/profile/skins.h"

namespace kavrel {
namespace {

using nlohmann::json;

// A native shell whose answers the test chooses: autostart answers are posted to the loop, update checks are held
// until the test releases them.
class TestShell final : public NativeShell {
public:
    explicit TestShell(EventLoop& loop) : m_loop(loop) { }

    void appVersion(Completion<std::string> done) override { post(std::move(done), std::string("0.2.3")); }
    // Reads the member when asked, so a test has to set autostart before it opens the page:
    // mounted() asks straight away.
    void isAutostartEnabled(Completion<bool> done) override { post(std::move(done), autostart); }
    void enableAutostart(Completion<void> done) override { change(true, std::move(done)); }
    void disableAutostart(Completion<void> done) override { change(false, std::move(done)); }
    void checkForUpdate(Completion<std::optional<UpdateOffer>> done) override { checks.push_back(std::move(done)); }
    // The page may only report an update. This call and the two below would go further, so
    // reaching one of them fails the test.
    void downloadAndInstallUpdate(const UpdateOffer&, Completion<void>) override { ADD_FAILURE() << "no download"; }
    void handOverToUpdate() override { ADD_FAILURE() << "no hand-over"; }
    void relaunch() override { ADD_FAILURE() << "no relaunch"; }

    // Not registered by default, which agrees with the default of the switch, so merely opening
    // the page writes nothing.
    Result<bool> autostart = false;
    // Success as constructed. A test assigns a ServiceError to make the following changes fail and
    // {} to let them succeed again.
    Result<void> changeAnswer;
    std::vector<bool> changes;  // true: enable, false: disable
    std::vector<Completion<std::optional<UpdateOffer>>> checks;

private:
    // The type_identity_t keeps the answer out of template deduction. T then comes from the
    // completion alone, and a plain std::string can convert to Result<std::string>.
    template <class T>
    void post(Completion<T> done, std::type_identity_t<Result<T>> answer) {
        // Posting keeps the answer from arriving inside the view's own call. The lambda owns both
        // values because it runs after this function has returned.
        m_loop.post([done = std::move(done), answer = std::move(answer)] { done(answer); });
    }
    void change(bool enable, Completion<void> done) {
        // Noted before the answer is known, so a refused change is in the list as well.
        changes.push_back(enable);
        m_loop.post([done = std::move(done), answer = changeAnswer] { done(answer); });
    }

    EventLoop& m_loop;
};

// Without an argument the account has no settings at all, the case in which the view uses its
// default language and skin.
CurrentUser user(std::optional<UserSettings> settings = std::nullopt) {
    return CurrentUser{"7", "mika", "USER", std::nullopt, std::move(settings)};
}

// Takes the language first although UserSettings holds the skin first. Both are strings, so
// swapped arguments would still compile.
UserSettings saved(std::string language, std::string skin) { return UserSettings{std::move(skin), std::move(language)}; }

struct SettingsFixture : ::testing::Test {
    // The order of these members matters: shell needs the loop inside h, and context needs both h
    // and shell.
    ViewHarness h;
    TestShell shell{h.loop};
    AppContext context{h.session, h.client, shell, h.localStore, h.loop.clock(), &h.language, "https://kavrel.app"};
    int refreshes = 0;
    SettingsView* view = nullptr;

    // Counts the requests for a reload without doing one. The view keeps its old user after a
    // successful save, and a test that needs the new user has to call setInputs().
    SettingsFixture() { context.refreshCurrentUser = [this] { ++refreshes; }; }

    void open(CurrentUser current = user(), std::string version = "0.2.3") {
        view = &h.mount<SettingsView>(context, std::move(current), std::move(version));
    }
    // Reads the switches as drawn, in the order startWithWindows, startMinimized, stayLoggedIn,
    // notificationsEnabled, autoUpdateCheck. A further setting needs a larger array here.
    std::array<bool, 5> switches() const {
        std::array<bool, 5> on{};
        for (std::size_t index = 0; index < on.size(); ++index) {
            std::string id = "setting-" + std::string(localSettingFields()[index].name);
            on[index] = h.attribute(id, "aria-checked") == "true";
        }
        return on;
    }
    // Nothing stored gives nullopt, which tells an untouched store from a written record.
    // Comparing parsed JSON makes spacing and the order of members irrelevant.
    std::optional<json> stored() {
        auto text = h.localStore.read("kavrel.localSettings");
        return text ? std::optional<json>(json::parse(*text)) : std::nullopt;
    }
    // Returns a list and not a single id, so that no selection or a double one becomes visible.
    std::vector<std::string> selectedSkins() const {
        std::vector<std::string> selected;
        for (const kit::Node* node : h.tests("skin-option")) {
            // The substr(5) cuts off the prefix "skin-", so the element id "skin-red_samurai"
            // gives "red_samurai".
            if (*node->attribute("data-selected") == "true")
                selected.push_back(node->attribute("id")->substr(5));
        }
        return selected;
    }
    std::string chosenLanguage() const { return *h.find("settings-language")->property("value"); }
    // The action names here and in the two helpers below must match those the view passes to
    // onChange and onClick. For switches and skins the last argument is the key that tells the
    // elements apart.
    void choose(const std::string& code) { h.input("settings-language", "chooseLanguage", code); }
    void toggle(const std::string& field) { h.click("setting-" + field, "toggleSetting", field); }
    void pick(const std::string& skin) { h.click("skin-" + skin, "pickSkin", skin); }
};

TEST_F(SettingsFixture, OpensWithTheDefaultsWhenNothingIsStored) {
    open();
    EXPECT_EQ(h.text("settings-title"), "Settings");
    EXPECT_FALSE(h.has("settings-error"));
    EXPECT_EQ(switches(), (std::array<bool, 5>{false, false, true, true, true}));
    EXPECT_FALSE(stored());  // the system agrees with the default: nothing to write
    ASSERT_EQ(h.transport.requests().size(), 1u);  // only the account's sign-ins are asked for
    EXPECT_EQ(h.lastPath(), "/auth/sessions");
    EXPECT_EQ(h.text("settings-signins-title"), "Sign-ins");

    // The select shows the account's language, not that of the interface: the page is in English
    // here, while an account without settings counts as German.
    EXPECT_EQ(chosenLanguage(), "de");
    std::vector<std::string> labels;
    for (const auto& child : h.find("settings-language")->children())
        labels.push_back(h.text(child));
    EXPECT_EQ(labels, (std::vector<std::string>{"Deutsch", "English", "Français", "中文", "Español", "Português"}));
    EXPECT_EQ(h.text("settings-apply"), "Apply");
    // The choice equals the saved language, so there is nothing to apply.
    EXPECT_TRUE(h.disabled("settings-apply"));

    EXPECT_EQ(h.tests("skin-option").size(), skinTable().size());
    EXPECT_EQ(selectedSkins(), std::vector<std::string>{"dark_futuristic"});
    EXPECT_EQ(h.text("skin-red_samurai"), "Red Samurai");

    EXPECT_EQ(h.text("settings-version"), "Current version: 0.2.3");
    EXPECT_EQ(h.text("settings-check-update"), "Check for updates now");
    EXPECT_FALSE(h.has("settings-update-result"));
}

TEST_F(SettingsFixture, ThePageNamesNoOperatingSystemInAnyLanguage) {
    open();
    for (const auto& language : TextCatalogue::languages()) {
        SCOPED_TRACE(language.code);
        // The language is changed behind the view's back, so the page has to be invalidated and
        // settled before it shows the new texts.
        h.language.setLanguage(language.code);
        view->invalidate();
        h.settle();
        std::string page = h.text("settings");
        EXPECT_EQ(page.find("Windows"), std::string::npos);
        // Shows that the page was really drawn in this language; without it the check above would
        // also pass on an empty page.
        EXPECT_NE(page.find(translate("settings.startWithWindows", language.code)), std::string::npos);
    }
}

TEST_F(SettingsFixture, ASwitchWritesTheWholeRecordAndKeepsWhatItDoesNotKnow) {
    // Two known settings hold values that are not booleans, and "theme" is no setting of this
    // page.
    h.localStore.write("kavrel.localSettings", R"({"notificationsEnabled":"yes","startMinimized":1,"theme":"x"})");
    open();
    // The number 1 reads as on, although startMinimized is off by default, and "yes" reads as on
    // too.
    EXPECT_EQ(switches(), (std::array<bool, 5>{false, true, true, true, true}));

    toggle("stayLoggedIn");
    EXPECT_EQ(switches(), (std::array<bool, 5>{false, true, false, true, true}));
    // Only the toggled member changes its value. Known members that were absent are added with
    // their defaults, while 1, "yes" and "theme" stay as they were.
    EXPECT_EQ(stored(), (json{{"startWithWindows", false}, {"startMinimized", 1}, {"stayLoggedIn", false},
                            {"notificationsEnabled", "yes"}, {"autoUpdateCheck", true}, {"theme", "x"}}));

    // Toggling the two settings with odd values replaces these by real booleans; "theme" still
    // survives.
    toggle("notificationsEnabled");
    toggle("autoUpdateCheck");
    toggle("startMinimized");
    EXPECT_EQ(switches(), (std::array<bool, 5>{false, false, false, false, false}));
    EXPECT_EQ(stored(), (json{{"startWithWindows", false}, {"startMinimized", false}, {"stayLoggedIn", false},
                            {"notificationsEnabled", false}, {"autoUpdateCheck", false}, {"theme", "x"}}));
    // None of these four switches concerns the system, so the shell was never asked for a change.
    EXPECT_TRUE(shell.changes.empty());
}

TEST_F(SettingsFixture, OpeningFollowsTheAutostartRegistration) {
    struct Case {
        std::string name;
        std::optional<std::string> stored;
        Result<bool> registered;
        bool on;
        std::optional<json> storedAfter;
    };
    // Where the registration differs from the record, the whole record is written with the
    // defaults filled in. In the failing case it keeps its single member, which shows that nothing
    // was written.
    const std::vector<Case> cases = {
        {"removed outside", R"({"startWithWindows":true})", false, false,
            json{{"startWithWindows", false}, {"startMinimized", false}, {"stayLoggedIn", true},
                {"notificationsEnabled", true}, {"autoUpdateCheck", true}}},
        {"registered outside", std::nullopt, true, true,
            json{{"startWithWindows", true}, {"startMinimized", false}, {"stayLoggedIn", true},
                {"notificationsEnabled", true}, {"autoUpdateCheck", true}}},
        {"a stored value that is not the boolean", R"({"startWithWindows":"yes"})", true, true,
            json{{"startWithWindows", true}, {"startMinimized", false}, {"stayLoggedIn", true},
                {"notificationsEnabled", true}, {"autoUpdateCheck", true}}},
        {"the question fails", R"({"startWithWindows":true})", ServiceError{"dbus gone", std::nullopt}, true,
            json{{"startWithWindows", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The store outlives the mounted view, and the second case needs it without a record.
        h.localStore.remove("kavrel.localSettings");
        if (c.stored)
            h.localStore.write("kavrel.localSettings", *c.stored);
        shell.autostart = c.registered;
        open();
        EXPECT_EQ(h.attribute("setting-startWithWindows", "aria-checked"), c.on ? "true" : "false");
        EXPECT_EQ(stored(), c.storedAfter);
        // The page asked on its own account, so even a failed question shows no error.
        EXPECT_FALSE(h.has("settings-error"));
    }
}

TEST_F(SettingsFixture, TheAutostartSwitchChangesTheRegistrationFirst) {
    open();
    toggle("startWithWindows");
    EXPECT_EQ(shell.changes, std::vector<bool>{true});
    EXPECT_EQ(h.attribute("setting-startWithWindows", "aria-checked"), "true");
    EXPECT_EQ((*stored())["startWithWindows"], true);

    struct Case {
        std::string message;
        std::string shown;
    };
    // A message from the shell is shown as it is; without one the view's own text takes its place.
    const std::vector<Case> failures = {
        {"~/.config/autostart ist nicht beschreibbar", "~/.config/autostart ist nicht beschreibbar"},
        {"", "Autostart konnte nicht geändert werden"},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.shown);
        shell.changeAnswer = ServiceError{c.message, std::nullopt};
        // The switch is on, so this asks for disabling. The refusal leaves it on, and the next
        // case starts from the same state.
        toggle("startWithWindows");
        EXPECT_EQ(shell.changes.back(), false);
        EXPECT_EQ(h.text("settings-error"), c.shown);
        EXPECT_EQ(h.attribute("setting-startWithWindows", "aria-checked"), "true");
        EXPECT_EQ((*stored())["startWithWindows"], true);
    }

    // A later change that succeeds leaves the error standing.
    shell.changeAnswer = {};
    toggle("startWithWindows");
    EXPECT_EQ(h.attribute("setting-startWithWindows", "aria-checked"), "false");
    EXPECT_EQ((*stored())["startWithWindows"], false);
    EXPECT_EQ(h.text("settings-error"), "Autostart konnte nicht geändert werden");
}

TEST_F(SettingsFixture, ApplyIsOfferedOnlyForAnotherLanguage) {
    struct Case {
        std::string name;
        std::optional<UserSettings> settings;
        std::string choice;  // empty: none made
        std::string shown;
        bool disabled;
    };
    // Without settings German counts as saved, so only another choice such as French enables
    // Apply. Choosing the saved language again leaves it disabled.
    const std::vector<Case> cases = {
        {"no settings, German", std::nullopt, "", "de", true},
        {"no settings, French chosen", std::nullopt, "fr", "fr", false},
        {"saved English", saved("en", "oled_black"), "", "en", true},
        {"saved English, German chosen", saved("en", "oled_black"), "de", "de", false},
        {"saved English chosen again", saved("en", "oled_black"), "en", "en", true},
        {"saved language empty", saved("", ""), "de", "de", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(user(c.settings));
        if (!c.choice.empty())
            choose(c.choice);
        EXPECT_EQ(chosenLanguage(), c.shown);
        EXPECT_EQ(h.disabled("settings-apply"), c.disabled);
    }
    // Opening the page asks for the sign-ins each time. If these requests make up the total, no
    // case has sent a save, however many cases there are.
    EXPECT_EQ(h.transport.requests().size(), h.transport.countOf("GET", "/auth/sessions"));  // nothing saved
}

TEST_F(SettingsFixture, ApplyingSavesTheLanguageThenSwitchesTheInterface) {
    open();
    choose("fr");
    h.click("settings-apply", "applyLanguage");
    ASSERT_EQ(h.transport.countOf("PATCH", "/users/me/settings"), 1u);
    EXPECT_EQ(h.transport.requests().back().method, "PATCH");
    EXPECT_EQ(h.lastPath(), "/users/me/settings");
    // The body names only the language, so the saved skin is not sent along.
    EXPECT_EQ(json::parse(h.lastBody()), (json{{"language", "fr"}}));
    EXPECT_EQ(headerValue(h.transport.requests().back().headers, "Authorization"), "Bearer A1");
    EXPECT_EQ(h.text("settings-apply"), "Saving...");
    EXPECT_TRUE(h.disabled("settings-apply"));
    // A second click while the first save is unanswered must not send another PATCH.
    h.click("settings-apply", "applyLanguage");
    EXPECT_EQ(h.transport.countOf("PATCH", "/users/me/settings"), 1u);
    // The interface waits for the server: the language changes only with the successful answer
    // below.
    EXPECT_EQ(h.language.language(), "en");

    ASSERT_TRUE(h.respond("PATCH", "/users/me/settings", 200, "{}"));
    EXPECT_EQ(h.language.language(), "fr");
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(h.has("settings-error"));
}

TEST_F(SettingsFixture, AFailedLanguageSaveKeepsTheLanguageAndTheChoice) {
    open();
    struct Case {
        std::string body;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {R"({"message":"Sprache nicht unterstützt"})", "Sprache nicht unterstützt"},
        {R"({"message":""})", "Speichern fehlgeschlagen"},
    };
    // The cases share one page, so the second also shows that a new failure replaces the message
    // of the first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        choose("zh");
        h.click("settings-apply", "applyLanguage");
        ASSERT_TRUE(h.respond("PATCH", "/users/me/settings", 400, c.body));
        EXPECT_EQ(h.text("settings-error"), c.shown);
        EXPECT_EQ(chosenLanguage(), "zh");
        EXPECT_EQ(h.language.language(), "en");
        EXPECT_EQ(h.text("settings-apply"), "Apply");
        // The choice still differs from the saved language, so the same save can be tried again at
        // once.
        EXPECT_FALSE(h.disabled("settings-apply"));
    }
    EXPECT_EQ(refreshes, 0);

    // The next attempt clears the error.
    h.click("settings-apply", "applyLanguage");
    // This PATCH has no answer yet: the error goes when the request is sent, not when it succeeds.
    EXPECT_FALSE(h.has("settings-error"));
}

TEST_F(SettingsFixture, APickedSkinIsAppliedAtOnceAndSaved) {
    open(user(saved("de", "clean_light")));
    EXPECT_EQ(selectedSkins(), std::vector<std::string>{"clean_light"});
    pick("red_samurai");
    // The harness lists the skins in the order they were applied. A single entry shows that
    // opening the page applied none, not even the saved clean_light.
    EXPECT_EQ(h.page.skins, std::vector<std::string>{"red_samurai"});
    EXPECT_EQ(selectedSkins(), std::vector<std::string>{"red_samurai"});
    EXPECT_EQ(json::parse(h.lastBody()), (json{{"skin", "red_samurai"}}));
    EXPECT_EQ(h.transport.requests().back().method, "PATCH");
    EXPECT_EQ(h.lastPath(), "/users/me/settings");

    ASSERT_TRUE(h.respond("PATCH", "/users/me/settings", 200, "{}"));
    EXPECT_EQ(refreshes, 1);
    // Success does not apply the skin a second time, since it has been showing since the click.
    EXPECT_EQ(h.page.skins, std::vector<std::string>{"red_samurai"});
    EXPECT_EQ(selectedSkins(), std::vector<std::string>{"red_samurai"});
}

TEST_F(SettingsFixture, AFailedSkinSaveReturnsToTheSavedSkin) {
    struct Case {
        std::optional<UserSettings> settings;
        std::string body;
        std::string savedSkin;
        std::string shown;
    };
    // The second account has no settings, so its way back leads to the default skin
    // dark_futuristic.
    const std::vector<Case> cases = {
        {saved("de", "clean_light"), R"({"message":""})", "clean_light", "Skin konnte nicht gespeichert werden"},
        {std::nullopt, R"({"message":"Unbekannter Skin"})", "dark_futuristic", "Unbekannter Skin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.savedSkin);
        // The list would otherwise still hold the two skins of the case before.
        h.page.skins.clear();
        open(user(c.settings));
        pick("anime_glow");
        ASSERT_TRUE(h.respond("PATCH", "/users/me/settings", 500, c.body));
        EXPECT_EQ(h.text("settings-error"), c.shown);
        // Two entries: the pick applied at once, then the return to the saved skin after the
        // failure.
        EXPECT_EQ(h.page.skins, (std::vector<std::string>{"anime_glow", c.savedSkin}));
        EXPECT_EQ(selectedSkins(), std::vector<std::string>{c.savedSkin});
    }
    EXPECT_EQ(refreshes, 0);
}

TEST_F(SettingsFixture, OverlappingSavesKeepTheSavingStateUntilTheLastEnds) {
    open(user(saved("de", "clean_light")));
    // Chosen but not applied, so it sends nothing. It differs from the saved German, which leaves
    // the running saves as the only reason for Apply to be disabled.
    choose("en");
    pick("blue_ice");
    pick("oled_black");  // skins stay usable while saving
    EXPECT_EQ(h.transport.pendingCount(), 3u);  // both saves and the list of sign-ins
    EXPECT_TRUE(h.disabled("settings-apply"));

    ASSERT_TRUE(h.respond("PATCH", "/users/me/settings", 500, R"({"message":""})"));
    EXPECT_EQ(h.page.skins.back(), "clean_light");  // the first reverts on its own failure
    // One answer is in, but the other skin save is still open, so the button keeps its busy text.
    EXPECT_EQ(h.text("settings-apply"), "Saving...");
    EXPECT_TRUE(h.disabled("settings-apply"));

    ASSERT_TRUE(h.respond("PATCH", "/users/me/settings", 200, "{}"));
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(h.text("settings-apply"), "Apply");
    EXPECT_FALSE(h.disabled("settings-apply"));
}

TEST_F(SettingsFixture, AnUnknownSavedSkinSelectsNone) {
    open(user(saved("de", "sepia")));
    EXPECT_TRUE(selectedSkins().empty());
    // Opening only reads the saved skin for the selection; setSkin() is left to a pick or a failed
    // save.
    EXPECT_TRUE(h.page.skins.empty());
}

TEST_F(SettingsFixture, WithoutATokenNothingIsSent) {
    // Cleared before opening, so that even the list of sign-ins is not requested.
    h.session.clear();
    open();
    pick("cyber_violet");
    EXPECT_EQ(h.page.skins, std::vector<std::string>{"cyber_violet"});
    EXPECT_EQ(selectedSkins(), std::vector<std::string>{"cyber_violet"});
    choose("pt");
    // Apply is available, as Portuguese differs from the default, but without a sign-in the click
    // sends nothing and raises neither the busy text nor an error.
    h.click("settings-apply", "applyLanguage");
    EXPECT_TRUE(h.transport.requests().empty());
    EXPECT_EQ(h.text("settings-apply"), "Apply");
    EXPECT_FALSE(h.has("settings-error"));
}

TEST_F(SettingsFixture, TheUpdateCheckOnlyReports) {
    open();
    struct Case {
        std::string name;
        Result<std::optional<UpdateOffer>> answer;
        std::string resultText;  // empty: no result line
        std::string resultClass;
        std::string errorText;  // empty: no error line
    };
    // The first offer names no route and gets no further hint; the second differs from it only in
    // the route and gains the advice about the package manager.
    const std::vector<Case> cases = {
        {"found", std::optional<UpdateOffer>(UpdateOffer{"0.2.4", "", "", "0.2.3"}),
            "Update available: Version 0.2.4", "accent", ""},
        {"found, for the package manager",
            std::optional<UpdateOffer>(UpdateOffer{"0.2.4", "", "", "0.2.3", UpdateRoute::PackageManager}),
            "Update available: Version 0.2.4 – Please update through your package manager (e.g. apt upgrade).",
            "accent", ""},
        {"up to date", std::optional<UpdateOffer>(), "✓ You have the latest version", "success", ""},
        {"failed", ServiceError{"Manifest nicht erreichbar", std::nullopt}, "", "", "Fehler: Manifest nicht erreichbar"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        h.click("settings-check-update", "checkForUpdate");
        // The check is held back by the shell, so the busy state can be examined before the answer
        // is given.
        ASSERT_EQ(shell.checks.size(), 1u);
        EXPECT_EQ(h.text("settings-check-update"), "Checking...");
        EXPECT_TRUE(h.disabled("settings-check-update"));
        EXPECT_FALSE(h.has("settings-update-result"));  // the last result is cleared
        EXPECT_FALSE(h.has("settings-update-error"));
        // A click during a running check is ignored, so the shell still holds one completion.
        h.click("settings-check-update", "checkForUpdate");
        EXPECT_EQ(shell.checks.size(), 1u);

        // Taken out before it is called, and the list emptied, so that the next case again finds
        // exactly one check.
        auto done = std::move(shell.checks.front());
        shell.checks.clear();
        done(c.answer);
        // The completion was called directly and not through the harness, so the page has to
        // settle before it is read.
        h.settle();
        EXPECT_EQ(h.text("settings-check-update"), "Check for updates now");
        EXPECT_FALSE(h.disabled("settings-check-update"));
        if (c.resultText.empty()) {
            EXPECT_FALSE(h.has("settings-update-result"));
        } else {
            EXPECT_EQ(h.text("settings-update-result"), c.resultText);
            // The class sets a found update apart from the up to date line, which uses the same
            // element id.
            EXPECT_EQ(h.attribute("settings-update-result", "class"), c.resultClass);
        }
        if (c.errorText.empty())
            EXPECT_FALSE(h.has("settings-update-error"));
        else
            EXPECT_EQ(h.text("settings-update-error"), c.errorText);
    }
    // A failed check reports in the version card and leaves the error line of the page empty.
    EXPECT_FALSE(h.has("settings-error"));
}

TEST_F(SettingsFixture, LaterInputsKeepTheChoicesOfThePage) {
    open(user(saved("de", "clean_light")), "—");
    EXPECT_EQ(h.text("settings-version"), "Current version: —");
    choose("es");
    // Without a sign-in the pick below sends no PATCH. A running save would disable Apply too and
    // hide the reason that is tested at the end.
    h.session.clear();
    pick("purple_space");

    // The new user matches the chosen language but not the selected skin, so one call shows both
    // that Apply follows the user and that the selection does not.
    view->setInputs(context, user(saved("es", "oled_black")), "0.2.3");
    view->invalidate();
    h.settle();
    EXPECT_EQ(h.text("settings-version"), "Current version: 0.2.3");
    EXPECT_EQ(chosenLanguage(), "es");
    EXPECT_TRUE(h.disabled("settings-apply"));  // the reloaded user saved the chosen language
    EXPECT_EQ(selectedSkins(), std::vector<std::string>{"purple_space"});
}

}
}
