#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "ui/app/app_context.h"
#include "ui/app/language_context.h"
#include "ui/app/native_shell.h"
#include "ui/kit/view.h"
#include "ui/library/media_records.h"
#include "ui/service/current_user.h"

namespace kavrel {

// The one top-level view: the starting screen while the stored session is restored, the login form, or the
// signed-in frame with one content view. It owns the signed-in user, applies the user's skin and language,
// signs in and out, and routes between pages and the detail selections.
class ApplicationRoot final : public kit::View {
public:
    explicit ApplicationRoot(AppContext context);
    ~ApplicationRoot() override;

    kit::Node render() override;

    // Reloads the signed-in user and applies its preferences again; failures are ignored.
    void refreshCurrentUser();

    bool starting() const { return m_starting; }
    const std::optional<CurrentUser>& currentUser() const { return m_user; }
    const std::string& activePage() const { return m_activePage; }
    const LanguageContext& languageContext() const { return m_language; }
    const std::string& programVersion() const { return m_programVersion; }
    const std::optional<LibraryEntry>& selectedEntry() const { return m_selectedEntry; }
    const std::optional<std::string>& selectedTitleId() const { return m_selectedTitleId; }
    // The submission data the wizard starts from (a change suggestion of the title detail), or null.
    const nlohmann::json* submissionPrefill() const { return m_submissionPrefill.get(); }

private:
    void mounted() override;
    void restoreSession();
    void loadUser(const std::string& accessToken, std::function<void(bool)> done);
    void applyUserPreferences(const CurrentUser& user);

    void signIn(const kit::Event& form);
    void signOut();
    void finishSignOut();
    void navigate(const std::string& page);
    void clearSelections();
    void installUpdate();

    kit::Node renderLogin();
    kit::Node renderFrame();
    kit::Node renderContent();

    AppContext m_context;
    LanguageContext m_language;

    bool m_starting = true;
    std::optional<CurrentUser> m_user;
    std::string m_activePage = "library";
    std::optional<LibraryEntry> m_selectedEntry;
    std::optional<std::string> m_selectedTitleId;
    std::optional<std::string> m_selectedUserId;
    std::optional<std::string> m_selectedGroupId;
    std::unique_ptr<const nlohmann::json> m_submissionPrefill;

    std::string m_loginEmail;
    std::string m_loginPassword;
    bool m_loginBusy = false;
    std::optional<std::string> m_loginError;

    std::optional<UpdateOffer> m_updateOffer;
    bool m_updateBusy = false;
    std::string m_programVersion;
};

}
