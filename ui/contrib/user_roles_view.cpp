/*
 * Draws the page on which staff search for users and change their roles. A search fills the result
 * list, and rendering turns it into rows with a badge and, unless the role is protected, a
 * selector. Choosing a role there starts a write that is kept per user id; when it succeeds, the
 * loaded row is edited in place, so no new search is needed. Search and writes keep their errors
 * separately, and the page shows one of them at a time.
 */
#include "ui/contrib/user_roles_view.h"

#include <array>

#include "ui/core/pieces.h"

namespace kavrel {

using namespace kit;

namespace {

// The order here is the order in the selector. "HEADADMIN" is left out on purpose of the rule in
// chooseRole(), which accepts only what this list contains.
constexpr std::array kAssignableRoles{
    RoleChoice{"USER", "userRoles.roleUser"},
    RoleChoice{"MODERATOR", "userRoles.roleModerator"},
    RoleChoice{"ADMIN", "userRoles.roleAdmin"},
};

struct RoleColour {
    std::string_view role;
    std::string_view colourClass;
};

// Unlike the list above this includes "HEADADMIN", because protected users get a badge too.
constexpr std::array kRoleColours{
    RoleColour{"USER", "role-user"},
    RoleColour{"MODERATOR", "role-moderator"},
    RoleColour{"ADMIN", "role-admin"},
    RoleColour{"HEADADMIN", "role-headadmin"},
};

}

std::span<const RoleChoice> assignableRoles() { return kAssignableRoles; }

bool isProtectedRole(std::string_view role) { return role == "HEADADMIN"; }

// "ADMIN" gives "badge role-badge role-admin"; a role without an entry keeps the two general
// classes and has no colour of its own.
std::string roleBadgeClasses(std::string_view role) {
    for (const auto& colour : kRoleColours) {
        if (colour.role == role)
            return "badge role-badge " + std::string(colour.colourClass);
    }
    return "badge role-badge";
}

UserRolesView::UserRolesView(AppContext& context) : AppView(context) { }

void UserRolesView::search() {
    if (!isSearchableText(m_query))
        return;
    // Old errors go only if load() reports true; otherwise the message on the page stays.
    if (load(m_results, findUsers(m_query), "Suche fehlgeschlagen", Loadable<std::vector<ManagedUser>>::While::KeepShown))
        clearErrors();
}

// Both sources have to be emptied, since error() would otherwise go on showing what is left in the
// other. The entries themselves stay in the map.
void UserRolesView::clearErrors() {
    m_results.clearError();
    for (auto& [userId, change] : m_changes)
        change.write.clearError();
}

// A failed role change takes precedence over a failed search. The result refers to a member, so it
// is not to be kept beyond the next change to the view.
const std::optional<std::string>& UserRolesView::error() const {
    for (const auto& [userId, change] : m_changes) {
        if (change.write.error())
            return change.write.error();
    }
    return m_results.error();
}

// Checks the role against the offered list again, so a value outside it, "HEADADMIN" included,
// sends nothing, and neither does a call without a session.
void UserRolesView::chooseRole(const std::string& userId, const std::string& role) {
    bool offered = false;
    for (const auto& choice : assignableRoles())
        offered = offered || choice.value == role;
    if (!signedIn() || !offered)
        return;
    clearErrors();
    RoleChange& change = m_changes[userId];
    change.role = role;
    m_changingUser = userId;
    // The callbacks run after this method has returned, so they hold the user id by value. Both
    // outcomes reset the changing user; without that the selector would stay disabled. On success
    // the row takes the role handed to the callback, not the one requested.
    write(
        change.write, changeUserRole(userId, role), "Rolle konnte nicht geändert werden",
        [this, userId](const std::string& changed) {
            // The row is found by id: a search that landed meanwhile may have dropped or moved it.
            if (auto* rows = m_results.edit()) {
                for (auto& row : *rows) {
                    if (row.user.id == userId)
                        row.role = changed;
                }
            }
            m_changingUser.reset();
        },
        [this] { m_changingUser.reset(); });
}

Node UserRolesView::render() {
    auto form = searchForm({.formId = "user-search-form", .inputId = "user-search-input",
                               .submitId = "user-search-submit", .placeholder = t("userRoles.placeholder"),
                               .submitText = t("staff.search"), .busyText = t("staff.searching"),
                               .searching = m_results.loading()},
        m_query, [this] { search(); });

    auto page = div().id("user-roles").cls("page page-medium admin-page")
                    .add(pageHeading(t("userRoles.title"), "user-roles-title"))
                    .add(p().id("user-roles-intro").cls("muted")
                            .text(t("userRoles.intro")))
                    .add(std::move(form))
                    .add(errorLine("user-roles-error", error()));
    // Before any result has loaded there is neither a list nor the note about no hits, only the
    // form and a possible error.
    if (!m_results.loaded())
        return page;
    if (m_results->empty())
        return std::move(page).add(emptyNote("user-roles-empty", t("userRoles.empty")));
    return std::move(page).add(div().id("user-roles-list").cls("admin-list").add(each(*m_results,
        [this](const ManagedUser& managed) { return renderRow(managed); })));
}

Node UserRolesView::renderRow(const ManagedUser& managed) {
    const std::string& id = managed.user.id;
    auto row = div()
                   .key(id)
                   .id("user-row-" + id)
                   .cls("card admin-row")
                   .test("user-row")
                   .attr("data-user-id", id)
                   .add(userAvatar(managed.user, AvatarSize::Row, origin()))
                   .add(div().cls("admin-row-names")
                           .add(p().cls("admin-row-name").test("user-name").text(managed.user.username))
                           .add(p().cls("admin-row-email").test("user-email").text(managed.email)))
                   .add(span()
                           .id("user-role-badge-" + id)
                           .cls(roleBadgeClasses(managed.role))
                           .test("role-badge")
                           .text(managed.role));
    // Returns before the selector is built, so a protected user's row shows a label in its place.
    if (isProtectedRole(managed.role)) {
        return std::move(row).add(span()
                .id("user-role-protected-" + id)
                .cls("admin-protected")
                .test("role-protected")
                .attr("title", t("userRoles.protectedHint"))
                .text(t("userRoles.protected")));
    }

    auto change = m_changes.find(id);
    // While the write is running the selector shows the chosen role and the badge still the old
    // one. After a failure it falls back to the row's role: USER changed to ADMIN shows ADMIN,
    // then USER again.
    const std::string& shown = change != m_changes.end() && change->second.write.sending() ? change->second.role
                                                                                           : managed.role;
    std::vector<Node> options;
    bool known = false;
    for (const auto& choice : assignableRoles()) {
        known = known || choice.value == shown;
        options.push_back(option(std::string(choice.value), t(choice.labelKey)).key(std::string(choice.value)));
    }
    if (!known)  // a role the selector does not offer still shows as what it is
        options.insert(options.begin(), option(shown, shown).key("unknown"));
    // The handler copies the id, because it runs later, when the record this row was drawn from
    // may be gone.
    return std::move(row).add(select()
            .id("user-role-select-" + id)
            .cls("admin-role-select")
            .test("role-select")
            .value(shown)
            .flag("disabled", m_changingUser == id)
            .onChange("chooseRole", id, [this, id](const std::string& role) { chooseRole(id, role); })
            .add(std::move(options)));
}

}
