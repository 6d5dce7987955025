#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "ui/app/pages.h"
#include "ui/catalog/media_records.h"
#include "ui/core/app_context.h"
#include "ui/core/language_context.h"
#include "ui/core/native_shell.h"
#include "ui/kit/view.h"
#include "ui/service/current_user.h"

namespace kavrel {

// The one top-level view: the starting screen while the stored session is restored, the login form, or the
// signed-in frame with one content view. It owns the signed-in user, applies the user's skin and language,
// signs in and out, and routes between pages and the detail selections.
class ApplicationRoot final : public kit::View {
public:
    // How long the starting screen waits for the token store before it shows the login form.
    static constexpr std::chrono::seconds kTokenStoreWait{5};

    explicit ApplicationRoot(AppContext context);
    ~ApplicationRoot() override;

    kit::Node render() override;

    // Reloads the signed-in user and applies its preferences again; failures are ignored. Views that change the
    // user reach it as AppContext::refreshCurrentUser.
    void refreshCurrentUser();

    // What the page table's rows create their views with.
    AppContext& appContext() { return m_context; }
    // The view of the active page: the child keyed by the page, created with `args` when the page first shows.
    template <class T, class... Args>
    kit::Node pageView(Args&&... args) {
        return child<T>("page/" + std::string(shownPage().id), std::forward<Args>(args)...);
    }
    // The same, for a page whose view starts afresh whenever `instance` changes.
    template <class T, class... Args>
    kit::Node freshPageView(const std::string& instance, Args&&... args) {
        return child<T>("page/" + std::string(shownPage().id) + "/" + instance, std::forward<Args>(args)...);
    }

    // The choices views report: each shows its selection in the content area until it is closed.
    void openEntry(const LibraryEntry& entry);
    void openTitle(const std::string& titleId);
    void openUser(const std::string& userId);
    void openGroup(const std::string& groupId);
    // Opens the submission wizard with `prefill` as its start.
    void startSubmission(const nlohmann::json& prefill);
    void navigate(const std::string& page);

    bool starting() const { return m_starting; }
    const std::optional<CurrentUser>& currentUser() const { return m_user; }
    const std::string& activePage() const { return m_activePage; }
    const LanguageContext& languageContext() const { return m_language; }
    const std::string& programVersion() const { return m_programVersion; }
    const std::optional<LibraryEntry>& selectedEntry() const { return m_selectedEntry; }
    const std::optional<std::string>& selectedTitleId() const { return m_selectedTitleId; }
    // The submission data the wizard starts from (a change suggestion of the title detail), or null.
    const nlohmann::json* submissionPrefill() const { return m_submissionPrefill.get(); }
    // Counts the wizard's starts: each start with data, and each choice of a page, opens a fresh wizard.
    int submissionStarts() const { return m_submissionStarts; }

private:
    void mounted() override;
    // The row of the page the content area shows.
    const PageRow& shownPage() const;
    // Waits for the session's stored token (at most kTokenStoreWait), then resumes the session it names.
    void restoreSession();
    void resumeStoredSession();
    void loadUser(const std::string& accessToken, std::function<void(bool)> done);
    void applyUserPreferences(const CurrentUser& user);
    // Tells the page the interface language and the labels of its questions.
    void showLanguage();

    void signIn(const kit::Event& form);
    void signOut();
    void finishSignOut();
    void clearSelections();
    void installUpdate();

    kit::Node renderLogin();
    kit::Node renderFrame();
    kit::Node renderContent();
    kit::Node renderUpdateBanner(const UpdateOffer& offer);

    AppContext m_context;
    LanguageContext m_language;

    bool m_starting = true;
    TimerId m_tokenWait = 0;  // while the stored token is awaited
    std::optional<CurrentUser> m_user;
    std::string m_activePage = "library";
    std::optional<LibraryEntry> m_selectedEntry;
    std::optional<std::string> m_selectedTitleId;
    std::optional<std::string> m_selectedUserId;
    std::optional<std::string> m_selectedGroupId;
    std::unique_ptr<const nlohmann::json> m_submissionPrefill;
    int m_submissionStarts = 0;

    std::string m_loginEmail;
    std::string m_loginPassword;
    bool m_loginBusy = false;
    std::optional<std::string> m_loginError;

    std::optional<UpdateOffer> m_updateOffer;
    bool m_updateBusy = false;
    std::string m_updateError;  // the last installation's failure, shown in the banner
    std::string m_programVersion;
};

}
