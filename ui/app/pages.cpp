/*
 * Ties each page id to its sidebar label, its audience and the function that builds its view, all
 * in one constant table. A build function receives the application root, lets the root create the
 * view and, where the view leads elsewhere, passes callbacks that call back into the root.
 * findPage looks up a row and offeredTo tests a role against it. The build functions do not test
 * the role themselves, so a caller has to ask offeredTo before it shows a restricted page.
 */
#include "ui/app/pages.h"

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ui/app/application_root.h"
#include "ui/app/patch_notes.h"
#include "ui/community/feed_view.h"
#include "ui/community/friends_view.h"
#include "ui/community/group_view.h"
#include "ui/community/groups_view.h"
#include "ui/community/people_finder_view.h"
#include "ui/community/public_profile_view.h"
#include "ui/contrib/contrib_records.h"
#include "ui/contrib/import_tool_view.h"
#include "ui/contrib/ongoing_release_view.h"
#include "ui/contrib/review_queue_view.h"
#include "ui/contrib/submission_wizard.h"
#include "ui/contrib/title_type_view.h"
#include "ui/contrib/user_roles_view.h"
#include "ui/core/user_role.h"
#include "ui/library/catalogue_title_view.h"
#include "ui/library/library_view.h"
#include "ui/library/search_view.h"
#include "ui/library/title_detail_view.h"
#include "ui/profile/profile_view.h"
#include "ui/profile/settings_view.h"

namespace kavrel {

namespace {

// The callback holds the root by reference, as the callbacks of the other pages do, so the root
// has to outlive the views it creates.
kit::Node libraryPage(ApplicationRoot& root) {
    return root.pageView<LibraryView>(root.appContext(), [&root](const LibraryEntry& entry) { root.openEntry(entry); });
}

kit::Node searchPage(ApplicationRoot& root) {
    return root.pageView<SearchView>(root.appContext(), [&root](const std::string& id) { root.openTitle(id); });
}

kit::Node communityPage(ApplicationRoot& root) {
    return root.pageView<FeedView>(root.appContext(), [&root](const std::string& titleId) { root.openTitle(titleId); });
}

kit::Node friendsPage(ApplicationRoot& root) {
    return root.pageView<FriendsView>(root.appContext(), [&root](const std::string& userId) { root.openUser(userId); });
}

kit::Node groupsPage(ApplicationRoot& root) {
    return root.pageView<GroupsView>(
        root.appContext(), [&root](const std::string& groupId) { root.openGroup(groupId); });
}

kit::Node peoplePage(ApplicationRoot& root) {
    return root.pageView<PeopleFinderView>(
        root.appContext(), [&root](const std::string& userId) { root.openUser(userId); });
}

kit::Node patchNotesPage(ApplicationRoot& root) { return root.pageView<PatchNotesView>(root.appContext()); }

// A wizard opened with data (a change suggestion, an import) ends on the library; each start is a fresh wizard.
kit::Node submitPage(ApplicationRoot& root) {
    // Without a prefill both are passed on empty: no data, and nothing to call at the end.
    std::optional<SubmissionData> initialData;
    std::function<void()> onDone;
    if (const auto* prefill = root.submissionPrefill()) {
        initialData = parseSubmissionData(*prefill);
        onDone = [&root] { root.navigate("library"); };
    }
    // The start count, as text, tells one start from the next: going from 3 to 4 changes the
    // argument from "3" to "4", while building the page again within the same start passes the
    // same text.
    return root.freshPageView<SubmissionWizard>(std::to_string(root.submissionStarts()), root.appContext(),
        std::move(initialData), std::move(onDone));
}

// Both pages follow the signed-in user as the root reloads it after a change.
kit::Node profilePage(ApplicationRoot& root) {
    // While no user is loaded, a default CurrentUser takes its place, so the page can be built
    // before the record arrives.
    return root.pageView<ProfileView>(root.appContext(), root.currentUser().value_or(CurrentUser{}),
        [&root](const LibraryEntry& entry) { root.openEntry(entry); });
}

kit::Node settingsPage(ApplicationRoot& root) {
    return root.pageView<SettingsView>(
        root.appContext(), root.currentUser().value_or(CurrentUser{}), root.programVersion());
}

kit::Node reviewPage(ApplicationRoot& root) { return root.pageView<ReviewQueueView>(root.appContext()); }

kit::Node titleTypePage(ApplicationRoot& root) { return root.pageView<TitleTypeView>(root.appContext()); }

kit::Node ongoingReleasePage(ApplicationRoot& root) {
    return root.pageView<OngoingReleaseAdminView>(root.appContext());
}

kit::Node userRolesPage(ApplicationRoot& root) { return root.pageView<UserRolesView>(root.appContext()); }

// The imported data travels as JSON: startSubmission() receives it here, and submitPage turns the
// root's prefill back into SubmissionData.
kit::Node importPage(ApplicationRoot& root) {
    return root.pageView<ImportToolView>(
        root.appContext(), [&root](const SubmissionData& data) { root.startSubmission(toJson(data)); });
}

// The detail pages. Each goes back by closing itself; a title chosen in a group opens over the group.

kit::Node entryPage(ApplicationRoot& root) {
    // An entry has to be selected before this page is built, since the result of selectedEntry()
    // is dereferenced without a test. The other detail pages work from detailItem() instead.
    const LibraryEntry& entry = *root.selectedEntry();
    auto back = [&root] { root.back(); };
    // The first two callbacks do the same thing, closing the page; the third opens the wizard with
    // the JSON the view supplies.
    TitleDetailView::Callbacks callbacks{back, back,
        [&root](const nlohmann::json& prefill) { root.startSubmission(prefill); }};
    return root.detailView<TitleDetailView>(root.appContext(), entry, std::move(callbacks));
}

kit::Node titlePage(ApplicationRoot& root) {
    // The two ways out differ: the first returns to whatever this page covered, the second goes to
    // the library wherever the title was opened from.
    CatalogueTitleView::Callbacks callbacks{[&root] { root.back(); }, [&root] { root.navigate("library"); }};
    return root.detailView<CatalogueTitleView>(
        root.appContext(), root.detailItem(), root.currentUserId(), std::move(callbacks));
}

kit::Node userPage(ApplicationRoot& root) {
    return root.detailView<PublicProfileView>(root.appContext(), root.detailItem(), [&root] { root.back(); });
}

kit::Node groupPage(ApplicationRoot& root) {
    GroupView::Callbacks callbacks{
        [&root] { root.back(); }, [&root](const std::string& titleId) { root.openTitle(titleId); }};
    return root.detailView<GroupView>(
        root.appContext(), root.detailItem(), root.currentUserId(), std::move(callbacks));
}

// Ids have to be unique, because findPage stops at the first match. A sidebar page needs a label
// key, as an empty one makes isDetail() true. Rows that leave out the last value get no divider,
// so if another page becomes the first of the staff group, the `true` has to move to its row.
constexpr PageRow kPages[] = {
    {"library", "nav.library", Audience::Everyone, libraryPage},
    {"search", "nav.search", Audience::Everyone, searchPage},
    {"community", "nav.community", Audience::Everyone, communityPage},
    {"friends", "nav.friends", Audience::Everyone, friendsPage},
    {"groups", "nav.groups", Audience::Everyone, groupsPage},
    {"people", "nav.people", Audience::Everyone, peoplePage},
    {"submit", "nav.submit", Audience::Everyone, submitPage},
    {"import", "nav.import", Audience::Staff, importPage, true},
    {"admin", "nav.reviewSubmissions", Audience::Staff, reviewPage},
    {"adminMediaType", "nav.adminMediaType", Audience::Staff, titleTypePage},
    {"ongoingRelease", "nav.ongoingRelease", Audience::Staff, ongoingReleasePage},
    {"adminUsers", "nav.manageUsers", Audience::Administrators, userRolesPage},
    {"profile", "nav.profile", Audience::Everyone, profilePage},
    {"settings", "nav.settings", Audience::Everyone, settingsPage},
    {"patchnotes", "nav.patchnotes", Audience::Everyone, patchNotesPage},
    // Detail pages, each covering those below it.
    {"entry", {}, Audience::Everyone, entryPage},
    {"title", {}, Audience::Everyone, titlePage},
    {"user", {}, Audience::Everyone, userPage},
    {"group", {}, Audience::Everyone, groupPage},
};

}

// The span refers to the constant table itself, so it stays valid for the whole run, as do the row
// pointers from findPage.
std::span<const PageRow> pageTable() { return kPages; }

// The comparison is exact and respects case: "library" finds the first row, "Library" gives null.
const PageRow* findPage(std::string_view id) {
    for (const auto& page : kPages) {
        if (page.id == id)
            return &page;
    }
    return nullptr;
}

// The role matters only for restricted pages; a page for everyone is offered even with an empty
// role.
bool offeredTo(const PageRow& page, std::string_view role) {
    switch (page.audience) {
    case Audience::Everyone: return true;
    case Audience::Staff: return isStaffRole(role);
    case Audience::Administrators: return isAdministratorRole(role);
    }
    // A value that matches no case is refused, so a newly added audience stays hidden from every
    // role until it gets a case above.
    return false;
}

}
