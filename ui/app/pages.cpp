#include "ui/app/pages.h"

#include "ui/app/application_root.h"
#include "ui/app/patch_notes.h"
#include "ui/core/user_role.h"
#include "ui/library/library_view.h"
#include "ui/library/search_view.h"

namespace kavrel {

namespace {

kit::Node libraryPage(ApplicationRoot& root) {
    return root.pageView<LibraryView>(root.appContext(), [&root](const LibraryEntry& entry) { root.openEntry(entry); });
}

kit::Node searchPage(ApplicationRoot& root) {
    return root.pageView<SearchView>(root.appContext(), [&root](const std::string& id) { root.openTitle(id); });
}

kit::Node patchNotesPage(ApplicationRoot& root) { return root.pageView<PatchNotesView>(root.appContext()); }

constexpr PageRow kPages[] = {
    {"library", "nav.library", Audience::Everyone, "nav.library", libraryPage},
    {"search", "nav.search", Audience::Everyone, "nav.search", searchPage},
    {"community", "nav.community", Audience::Everyone, "nav.community"},
    {"friends", "nav.friends", Audience::Everyone, "nav.friends"},
    {"groups", "nav.groups", Audience::Everyone, "nav.groups"},
    {"people", "nav.people", Audience::Everyone, "nav.people"},
    {"submit", "nav.submit", Audience::Everyone, "nav.submit"},
    {"import", "nav.import", Audience::Staff, "nav.import", nullptr, true},
    {"admin", "nav.reviewSubmissions", Audience::Staff, "nav.reviewSubmissions"},
    {"adminMediaType", "nav.adminMediaType", Audience::Staff, "nav.adminMediaType"},
    {"ongoingRelease", "nav.ongoingRelease", Audience::Staff, "nav.ongoingRelease"},
    {"adminUsers", "nav.manageUsers", Audience::Administrators, "nav.manageUsers"},
    {"profile", "nav.profile", Audience::Everyone, "nav.profile"},
    {"settings", "nav.settings", Audience::Everyone, "nav.settings"},
    {"patchnotes", "nav.patchnotes", Audience::Everyone, "nav.patchnotes", patchNotesPage},
};

}

std::span<const PageRow> pageTable() { return kPages; }

const PageRow* findPage(std::string_view id) {
    for (const auto& page : kPages) {
        if (page.id == id)
            return &page;
    }
    return nullptr;
}

bool offeredTo(const PageRow& page, std::string_view role) {
    switch (page.audience) {
    case Audience::Everyone: return true;
    case Audience::Staff: return isStaffRole(role);
    case Audience::Administrators: return isAdministratorRole(role);
    }
    return false;
}

}
