#include "ui/app/navigation.h"

#include "ui/app/language_context.h"
#include "ui/service/current_user.h"

namespace kavrel {

using namespace kit;

namespace {

enum class Audience { Everyone, Staff, Administrators };

struct EntryRow {
    std::string_view page;
    std::string_view labelKey;
    Audience audience;
};

constexpr EntryRow kEntries[] = {
    {"library", "nav.library", Audience::Everyone},
    {"search", "nav.search", Audience::Everyone},
    {"community", "nav.community", Audience::Everyone},
    {"friends", "nav.friends", Audience::Everyone},
    {"groups", "nav.groups", Audience::Everyone},
    {"people", "nav.people", Audience::Everyone},
    {"submit", "nav.submit", Audience::Everyone},
    {"import", "nav.import", Audience::Staff},
    {"admin", "nav.reviewSubmissions", Audience::Staff},
    {"adminMediaType", "nav.adminMediaType", Audience::Staff},
    {"ongoingRelease", "nav.ongoingRelease", Audience::Staff},
    {"adminUsers", "nav.manageUsers", Audience::Administrators},
    {"profile", "nav.profile", Audience::Everyone},
    {"settings", "nav.settings", Audience::Everyone},
    {"patchnotes", "nav.patchnotes", Audience::Everyone},
};

}

Node brandMark(Node element) {
    return std::move(element).text("Kavr").add(span().cls("accent").text("el"));
}

bool isStaffRole(std::string_view role) { return role == "MODERATOR" || role == "ADMIN" || role == "HEADADMIN"; }

bool isAdministratorRole(std::string_view role) { return role == "ADMIN" || role == "HEADADMIN"; }

std::vector<NavigationEntry> navigationEntries(std::string_view role) {
    const bool staff = isStaffRole(role);
    const bool administrator = isAdministratorRole(role);
    std::vector<NavigationEntry> entries;
    for (const auto& row : kEntries) {
        if ((row.audience == Audience::Staff && !staff) || (row.audience == Audience::Administrators && !administrator))
            continue;
        entries.push_back({row.page, row.labelKey, row.page == "import"});
    }
    return entries;
}

std::string levelLine(const CurrentUser& user) {
    std::int64_t level = user.profile ? user.profile->level : 1;
    std::int64_t xp = user.profile ? user.profile->xp : 0;
    return "Level " + std::to_string(level) + " · " + std::to_string(xp) + " XP";
}

Node navigationFrame(const NavigationInputs& inputs, const LanguageContext& language, Node bell, Node content) {
    auto list = el("nav").id("nav-entries").cls("nav-list");
    for (const auto& entry : navigationEntries(inputs.user.role)) {
        std::string page(entry.page);
        if (entry.dividerAbove)
            list = std::move(list).add(div().id("nav-divider").cls("nav-divider").key("divider"));
        list = std::move(list).add(button()
                .key(page)
                .id("nav-" + page)
                .cls(page == inputs.activePage ? "nav-entry active" : "nav-entry")
                .test("nav-entry")
                .onClick("navigate", page, [onNavigate = inputs.onNavigate, page] { onNavigate(page); })
                .text(language.t(entry.labelKey)));
    }
    auto userBlock = div().id("user-block").cls("user-block")
        .add(div().id("user-name").cls("user-name").attr("title", inputs.user.username).text(inputs.user.username))
        .add(div().id("user-level").cls("user-level").text(levelLine(inputs.user)))
        .add(button().id("logout").cls("logout-button").onClick("logout", [onLogout = inputs.onLogout] { onLogout(); })
                .text(language.t("nav.logout")));
    auto sidebar = el("aside").id("sidebar").cls("sidebar").add(brandMark(div().cls("brand"))).add(std::move(list)).add(std::move(userBlock));
    auto main = div().cls("frame-main")
        .add(el("header").id("topbar").cls("topbar").add(std::move(bell)))
        .add(el("main").id("content").cls("content").add(std::move(content)));
    return div().id("frame-body").cls("frame-body").add(std::move(sidebar)).add(std::move(main));
}

}
