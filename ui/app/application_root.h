#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
// signs in and out, and routes between the pages of the page table.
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
    // The view of the detail page shown: one per item, created afresh for another item.
    template <class T, class... Args>
    kit::Node detailView(Args&&... args) {
        return freshPageView<T>(detailItem(), std::forward<Args>(args)...);
    }

    // The choices views report, each opening its detail page over what shows now (a detail page already open
    // shows the new item instead).
    void openEntry(const LibraryEntry& entry);
    void openTitle(const std::string& titleId) { openDetail("title", titleId); }
    void openUser(const std::string& userId) { openDetail("user", userId); }
    void openGroup(const std::string& groupId) { openDetail("group", groupId); }
    // Closes the detail page shown: what it covered shows again.
    void back();
    // Opens the submission wizard with `prefill` as its start.
    void startSubmission(const nlohmann::json& prefill);
    void navigate(const std::string& page);

    bool starting() const { return m_starting; }
    const std::optional<CurrentUser>& currentUser() const { return m_user; }
    const std::string& activePage() const { return m_activePage; }
    const LanguageContext& languageContext() const { return m_language; }
    const std::string& programVersion() const { return m_programVersion; }
    // The id of the signed-in user, "" when none.
    std::string currentUserId() const { return m_user ? m_user->id : std::string(); }
    // The item of the detail page shown, "" on a sidebar page.
    const std::string& detailItem() const;
    const std::optional<LibraryEntry>& selectedEntry() const { return m_selectedEntry; }
    std::optional<std::string> selectedTitleId() const;
    // The submission data the wizard starts from (a change suggestion of the title detail), or null.
    const nlohmann::json* submissionPrefill() const { return m_submissionPrefill.get(); }
    // Counts the wizard's starts: each start with data, and each choice of a page, opens a fresh wizard.
    int submissionStarts() const { return m_submissionStarts; }

private:
    void mounted() override;
    // Opens detail page `pageId` with `item` (an id).
    void openDetail(std::string_view pageId, std::string item);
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
    // Closes every detail page and forgets the wizard's start.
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
    std::string m_activePage = "library";  // the sidebar page
    std::map<std::string, std::string, std::less<>> m_openDetails;  // the item of each open detail page
    std::optional<LibraryEntry> m_selectedEntry;  // the entry of the detail page "entry" while it is open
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
