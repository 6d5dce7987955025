/*
 * Builds the signed-in frame as a tree of nodes and keeps nothing between calls. navigationFrame
 * asks navigationEntries which pages the role is offered, turns each into a sidebar button, and
 * sets the brand above and the user block below them before placing the bell and the content
 * beside the sidebar. Clicks leave through callbacks copied out of the inputs.
 */
#include "ui/app/navigation.h"

#include "ui/app/pages.h"
#include "ui/core/language_context.h"
#include "ui/core/pieces.h"
#include "ui/core/public_user.h"
#include "ui/service/current_user.h"

namespace kavrel {

using namespace kit;

Node brandMark(Node element) {
    return std::move(element).text("Kavr").add(span().cls("accent").text("el"));
}

std::vector<NavigationEntry> navigationEntries(std::string_view role) {
    std::vector<NavigationEntry> entries;
    for (const auto& page : pageTable()) {
        // Detail pages get no entry even when the role is offered them. The entries hold views, so
        // the page table's text must outlive them.
        if (!page.isDetail() && offeredTo(page, role))
            entries.push_back({page.id, page.labelKey, page.dividerAbove});
    }
    return entries;
}

std::string levelLine(const CurrentUser& user) {
    // A user without a profile reads as "Level 1 · 0 XP".
    std::int64_t level = user.profile ? user.profile->level : 1;
    std::int64_t xp = user.profile ? user.profile->xp : 0;
    return "Level " + std::to_string(level) + " · " + std::to_string(xp) + " XP";
}

Node navigationFrame(const NavigationInputs& inputs, const LanguageContext& language, Node bell, Node content) {
    auto list = el("nav").id("nav-entries").cls("nav-list");
    for (const auto& entry : navigationEntries(inputs.user.role)) {
        // A string of its own, because onNavigate takes one and the click comes after the entries
        // are gone.
        std::string page(entry.page);
        // The divider's id and key are fixed, so they stay unique only while at most one offered
        // page sets dividerAbove.
        if (entry.dividerAbove)
            list.add(div().id("nav-divider").cls("nav-divider").key("divider"));
        // The handler captures by value, since inputs is only a reference and the button outlives
        // this call.
        list.add(button()
                .key(page)
                .id("nav-" + page)
                .cls(page == inputs.activePage ? "nav-entry active" : "nav-entry")
                .test("nav-entry")
                .onClick("navigate", page, [onNavigate = inputs.onNavigate, page] { onNavigate(page); })
                .text(language.t(entry.labelKey)));
    }
    const PublicUser shown{inputs.user.id, inputs.user.username, inputs.user.profile};
    auto identity = div().cls("user-identity")
        .add(div().id("user-avatar").cls("user-avatar").add(userAvatar(shown, AvatarSize::Row, inputs.origin)))
        .add(div().cls("user-lines")
                .add(div().id("user-name").cls("user-name").attr("title", inputs.user.username).text(inputs.user.username))
                .add(div().id("user-level").cls("user-level").text(levelLine(inputs.user))));
    auto userBlock = div().id("user-block").cls("user-block")
        .add(std::move(identity))
        .add(button().id("logout").cls("logout-button").onClick("logout", [onLogout = inputs.onLogout] { onLogout(); })
                .text(language.t("nav.logout")));
    auto sidebar = el("aside").id("sidebar").cls("sidebar")
        .add(brandMark(div().cls("brand")))
        .add(std::move(list))
        .add(std::move(userBlock));
    auto main = div().cls("frame-main")
        .add(el("header").id("topbar").cls("topbar").add(std::move(bell)))
        .add(el("main").id("content").cls("content").add(std::move(content)));
    return div().id("frame-body").cls("frame-body").add(std::move(sidebar)).add(std::move(main));
}

}
