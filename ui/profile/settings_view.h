#pragma once

#include <optional>
#include <string>

#include "ui/core/app_view.h"
#include "ui/core/native_shell.h"
#include "ui/profile/local_settings.h"
#include "ui/service/current_user.h"

namespace kavrel {

// The language and skin a user saved, with their defaults when absent or empty.
std::string savedLanguage(const CurrentUser& user);
std::string savedSkin(const CurrentUser& user);

// The page "settings": the interface language and the skin (saved in the user's settings), the device's own
// switches (local settings and start at sign-in), the account's sign-ins (SignInsView), and the program's version
// with an update check that only reports.
class SettingsView final : public AppView {
public:
    // `appVersion`: the program's version, "" until the shell answered, "—" when it could not.
    SettingsView(AppContext& context, CurrentUser user, std::string appVersion);
    // Later renders hand in the reloaded user and the version; the chosen language and the selected skin are
    // page state and are not reset by it.
    void setInputs(AppContext& context, CurrentUser user, std::string appVersion);

    kit::Node render() override;

private:
    // The outcome of the last update check.
    struct UpdateCheck {
        std::optional<std::string> foundVersion;  // none: up to date
        UpdateRoute route = UpdateRoute::SelfUpdate;
    };

    void mounted() override;
    void applyLanguage();
    void pickSkin(const std::string& skinId);
    void toggleSetting(LocalSetting setting);
    void toggleAutostart();
    void checkForUpdate();
    void store();
    void onProfileUpdated() { m_context.refreshCurrentUser(); }
    bool saving() const { return m_languageSave.sending() || m_skinSave.sending(); }

    kit::Node renderLanguage();
    kit::Node renderSkins();
    kit::Node renderBehaviour();
    kit::Node renderVersion();

    CurrentUser m_user;
    std::string m_appVersion;

    std::string m_chosenLanguage;
    std::string m_selectedSkin;
    // Language and skin saves may overlap; the error line shows the failure of the one started last, or of the
    // autostart switch.
    Sending m_languageSave;
    Sending m_skinSave;
    std::optional<std::string> m_autostartError;

    LocalSettings m_local;

    bool m_checking = false;
    std::optional<UpdateCheck> m_update;
    std::optional<std::string> m_updateError;
};

}
