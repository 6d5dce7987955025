/*
 * Draws the settings page and carries out its changes: a handler updates a member or starts a
 * request, and render() builds the cards anew from the members. Language and skin are saved to the
 * account by PATCH, and a successful save asks for the user to be reloaded. The device switches
 * live in one local record, and the autostart switch reaches that record only after the shell has
 * agreed. Language and skin saves share the saving() state, and sending one clears the errors left
 * by the other and by autostart. An update check leaves its outcome in members that only the
 * version card reads.
 */
#include "ui/profile/settings_view.h"

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/core/native_shell.h"
#include "ui/core/pieces.h"
#include "ui/core/text_catalogue.h"
#include "ui/kit/page.h"
#include "ui/profile/sign_ins_view.h"
#include "ui/profile/skins.h"

namespace kavrel {

using namespace kit;
using nlohmann::json;

namespace {

// The rows of the app behaviour card, in the order of localSettingFields().
struct SettingRow {
    LocalSetting setting;
    // Both members are keys for t(), not display text, so a row follows the interface language
    // whenever the page is drawn.
    std::string_view titleKey;
    std::string_view descriptionKey;
};

// Holds only the texts; the names used in element ids come from localSettingFields(). A setting
// added there needs a row here too.
constexpr SettingRow kRows[] = {
    {LocalSetting::StartWithWindows, "settings.startWithWindows", "settings.startWithWindowsDesc"},
    {LocalSetting::StartMinimized, "settings.startMinimized", "settings.startMinimizedDesc"},
    {LocalSetting::StayLoggedIn, "settings.stayLoggedIn", "settings.stayLoggedInDesc"},
    {LocalSetting::NotificationsEnabled, "settings.notificationsEnabled", "settings.notificationsEnabledDesc"},
    {LocalSetting::AutoUpdateCheck, "settings.autoUpdateCheck", "settings.autoUpdateCheckDesc"},
};

const SettingRow& rowOf(LocalSetting setting) {
    for (const auto& row : kRows) {
        if (row.setting == setting)
            return row;
    }
    // A setting without a row gets the texts of StartWithWindows, so a missing row shows up as a
    // doubled title and not as an error.
    return kRows[0];
}

// PATCH /users/me/settings with the changed members only.
Endpoint<void> saveSettings(const json& changes) { return {signedIn("PATCH", "/users/me/settings", changes)}; }

}

std::string savedLanguage(const CurrentUser& user) {
    if (user.settings && !user.settings->language.empty())
        return user.settings->language;
    return std::string(kDefaultLanguage);
}

// The id is not compared with skinTable(). One that is not in the table comes back unchanged, and
// renderSkins() then marks no skin as selected.
std::string savedSkin(const CurrentUser& user) {
    if (user.settings && !user.settings->skin.empty())
        return user.settings->skin;
    return std::string(kDefaultSkin);
}

// The choices are read from m_user because the parameter has already been moved from. This relies
// on m_user being declared before m_chosenLanguage and m_selectedSkin, since members are
// initialised in the order of declaration.
SettingsView::SettingsView(AppContext& context, CurrentUser user, std::string appVersion)
    : AppView(context),
      m_user(std::move(user)),
      m_appVersion(std::move(appVersion)),
      m_chosenLanguage(savedLanguage(m_user)),
      m_selectedSkin(savedSkin(m_user)),
      m_local(readLocalSettings(context.localStore)) { }

// Apply compares the choice with savedLanguage(m_user), so a reloaded user whose saved language
// equals the choice disables the button without any change to the choice itself.
void SettingsView::setInputs(AppContext&, CurrentUser user, std::string appVersion) {
    m_user = std::move(user);
    m_appVersion = std::move(appVersion);
}

void SettingsView::mounted() {
    // The registration may have been changed outside the program: the switch follows what the system holds.
    m_context.shell.isAutostartEnabled(guard([this](Result<bool> enabled) {
        // Without an answer the stored switch stands. A record that already agrees is not written
        // again, so opening the page with nothing stored and autostart off leaves the store empty.
        if (!enabled || m_local.holds(LocalSetting::StartWithWindows, *enabled))
            return;
        // Changes the record only. The shell has just reported this state, so going through
        // toggleAutostart() would ask it for a change that nobody made.
        m_local.set(LocalSetting::StartWithWindows, *enabled);
        store();
    }));
}

// Writes the record as a whole; a change to m_local is lost with the page unless this call follows
// it.
void SettingsView::store() { writeLocalSettings(m_context.localStore, m_local); }

void SettingsView::applyLanguage() {
    // The Apply button is disabled under the same two conditions. Testing them here as well keeps
    // a click that still arrives from sending a second PATCH.
    if (saving() || m_chosenLanguage == savedLanguage(m_user))
        return;
    // The select stays usable while the request runs, so m_chosenLanguage may have moved on by the
    // time of the answer. The copy makes the interface switch to the language that was really
    // saved.
    std::string code = m_chosenLanguage;
    bool sent = write(m_languageSave, saveSettings(json{{"language", code}}), "Speichern fehlgeschlagen", [this, code] {
        m_context.language().setLanguage(code);
        onProfileUpdated();
    });
    // When nothing was sent, as without a sign-in, the older errors stay on the page.
    if (sent) {
        m_skinSave.clearError();
        m_autostartError.reset();
    }
}

// The skin is shown before it is saved and taken back if the save fails. There is no test of
// saving(), so another skin can be picked while a save is still running.
void SettingsView::pickSkin(const std::string& skinId) {
    m_selectedSkin = skinId;
    page().setSkin(skinId);
    if (!signedIn())
        return;  // applied for this run, not saved
    bool sent = write(
        m_skinSave, saveSettings(json{{"skin", skinId}}), "Skin konnte nicht gespeichert werden",
        [this] { onProfileUpdated(); },
        [this] {
            // Goes back to the skin in the user's settings, not to the one picked before. With
            // clean_light saved and anime_glow picked, a failure sets clean_light again.
            m_selectedSkin = savedSkin(m_user);
            page().setSkin(m_selectedSkin);
        });
    if (sent) {
        m_languageSave.clearError();
        m_autostartError.reset();
    }
}

void SettingsView::toggleSetting(LocalSetting setting) {
    // This switch mirrors a registration held by the system, so it must not be flipped before the
    // shell has answered.
    if (setting == LocalSetting::StartWithWindows)
        return toggleAutostart();
    // Flips the state as shown, which also replaces a stored value of another type: startMinimized
    // stored as 1 reads as on and becomes false.
    m_local.set(setting, !m_local.isOn(setting));
    store();
}

void SettingsView::toggleAutostart() {
    // The target is fixed at the click and captured, so the record receives the state the shell
    // was asked for.
    bool enable = !m_local.isOn(LocalSetting::StartWithWindows);
    auto done = guard([this, enable](Result<void> result) {
        // On failure m_local is left alone, so the switch keeps showing the state from before the
        // click.
        if (!result) {
            m_autostartError = messageOr(result.error(), "Autostart konnte nicht geändert werden");
            return;
        }
        m_local.set(LocalSetting::StartWithWindows, enable);
        store();
    });
    if (enable)
        m_context.shell.enableAutostart(std::move(done));
    else
        m_context.shell.disableAutostart(std::move(done));
}

void SettingsView::checkForUpdate() {
    if (m_checking)
        return;
    // The flag blocks a second check and turns the button to its busy text. The old outcome is
    // dropped at once, so it cannot be taken for the new one.
    m_checking = true;
    m_update.reset();
    m_updateError.reset();
    // The answer has two layers: a failed Result is an error, a Result with an empty optional
    // means up to date, and one with an offer carries the version and its route. UpdateCheck{}
    // without a version stands for up to date.
    m_context.shell.checkForUpdate(guard([this](Result<std::optional<UpdateOffer>> offer) {
        if (offer && *offer)
            m_update = UpdateCheck{(*offer)->version, (*offer)->route};
        else if (offer)
            m_update = UpdateCheck{};
        else
            m_updateError = "Fehler: " + offer.error().message;
        m_checking = false;
    }));
}

Node SettingsView::render() {
    // The error line covers the two saves and autostart. A failed update check is not among them
    // and appears in the version card.
    return div().id("settings").cls("page settings-page")
        .add(pageHeading(t("settings.title"), "settings-title"))
        .add(errorLine("settings-error", firstError({&m_skinSave.error(), &m_languageSave.error(), &m_autostartError})))
        .add(renderLanguage())
        .add(renderSkins())
        .add(renderBehaviour())
        .add(child<SignInsView>("sign-ins", m_context))
        .add(renderVersion());
}

Node SettingsView::renderLanguage() {
    std::vector<Node> options;
    for (const auto& language : TextCatalogue::languages()) {
        std::string code(language.code);
        options.push_back(option(code, std::string(language.label)).key(code));
    }
    // Choosing an option only changes m_chosenLanguage; nothing is sent before Apply. A running
    // skin save blocks Apply too, because saving() covers both.
    return div().id("settings-language-card").cls("card settings-card")
        .add(h2().cls("settings-card-title").text(t("profile.languageTitle")))
        .add(div().cls("settings-language-row")
                .add(div().cls("field")
                        .add(label().attr("for", "settings-language").text(t("profile.languageLabel")))
                        .add(select()
                                .id("settings-language")
                                .value(m_chosenLanguage)
                                .onChange("chooseLanguage", [this](const std::string& code) { m_chosenLanguage = code; })
                                .add(std::move(options))))
                .add(busyButton("settings-apply", saving(), t("profile.apply"), t("profile.saving"),
                    m_chosenLanguage == savedLanguage(m_user))
                        .attr("type", "button")
                        .onClick("applyLanguage", [this] { applyLanguage(); })));
}

Node SettingsView::renderSkins() {
    auto skins = each(skinTable(), [this](const Skin& skin) {
        // An owned copy, because the click handler captures it by value and runs long after this
        // loop has ended.
        std::string id(skin.id);
        bool selected = id == m_selectedSkin;
        return button()
            .attr("type", "button")
            .key(id)
            .id("skin-" + id)
            .cls(selected ? "skin-option selected" : "skin-option")
            .test("skin-option")
            .attr("data-selected", selected ? "true" : "false")
            .onClick("pickSkin", id, [this, id] { pickSkin(id); })
            .add(span().cls("skin-swatch").style("background: " + std::string(skin.swatch)))
            .add(span().cls("skin-label").text(std::string(skin.label)));
    });
    return div().id("settings-skin-card").cls("card settings-card")
        .add(h2().cls("settings-card-title").text(t("profile.skinTitle")))
        .add(p().cls("muted settings-card-description").text(t("profile.skinDescription")))
        .add(div().id("settings-skins").cls("skin-grid").add(std::move(skins)));
}

Node SettingsView::renderBehaviour() {
    auto rows = each(localSettingFields(), [this](const LocalSettingField& field) {
        const SettingRow& row = rowOf(field.setting);
        std::string name(field.name);
        // Used twice: as the visible title and as the switch's aria-label, since the button itself
        // holds only the knob and no text.
        std::string title = t(row.titleKey);
        bool on = m_local.isOn(field.setting);
        return div().key(name).cls("setting-row")
            .add(div().cls("setting-text")
                    .add(span().cls("setting-title").text(title))
                    .add(span().cls("setting-description muted").text(t(row.descriptionKey))))
            .add(button()
                    .attr("type", "button")
                    .id("setting-" + name)
                    .cls(on ? "switch on" : "switch")
                    .attr("role", "switch")
                    .attr("aria-checked", on ? "true" : "false")
                    .attr("aria-label", title)
                    .onClick("toggleSetting", name, [this, setting = field.setting] { toggleSetting(setting); })
                    .add(span().cls("switch-knob")));
    });
    return div().id("settings-app-card").cls("card settings-card")
        .add(h2().cls("settings-card-title").text(t("settings.appSection")))
        .add(div().cls("setting-rows").add(std::move(rows)));
}

Node SettingsView::renderVersion() {
    auto row = div().cls("settings-update-row")
                   .add(button()
                           .attr("type", "button")
                           .id("settings-check-update")
                           .cls("primary-button")
                           .flag("disabled", m_checking)
                           .onClick("checkForUpdate", [this] { checkForUpdate(); })
                           .text(t(m_checking ? "settings.checking" : "settings.checkForUpdatesNow")));
    // An empty m_update means no check so far, one still running or one that failed, and then no
    // result line is drawn.
    if (m_update && m_update->foundVersion) {
        auto text = t("settings.updateFound", {{"version", *m_update->foundVersion}});
        // The hint is appended to the same line, so version 0.2.4 from a package manager reads as
        // the found text, a dash and the advice to update there.
        if (m_update->route == UpdateRoute::PackageManager)
            text += " – " + t("update.viaPackageManager");
        row.add(span().id("settings-update-result").cls("accent").text(std::move(text)));
    } else if (m_update) {
        row.add(span().id("settings-update-result").cls("success").text(t("settings.upToDate")));
    }
    if (m_updateError)
        row.add(span().id("settings-update-error").cls("settings-update-error").text(*m_updateError));
    return div().id("settings-version-card").cls("card settings-card")
        .add(h2().id("settings-version").cls("settings-card-title").text(t("settings.currentVersion") + ": " + m_appVersion))
        .add(std::move(row));
}

}
