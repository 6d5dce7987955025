#include "ui/contrib/user_roles_view.h"

#include <array>

#include "ui/core/pieces.h"

namespace kavrel {

using namespace kit;

namespace {

constexpr std::array kAssignableRoles{
    RoleChoice{"USER", "userRoles.roleUser"},
    RoleChoice{"MODERATOR", "userRoles.roleModerator"},
    RoleChoice{"ADMIN", "userRoles.roleAdmin"},
};

struct RoleColour {
    std::string_view role;
    std::string_view colourClass;
};

constexpr std::array kRoleColours{
    RoleColour{"USER", "role-user"},
    RoleColour{"MODERATOR", "role-moderator"},
    RoleColour{"ADMIN", "role-admin"},
    RoleColour{"HEADADMIN", "role-headadmin"},
};

}

std::span<const RoleChoice> assignableRoles() { return kAssignableRoles; }

bool isProtectedRole(std::string_view role) { return role == "HEADADMIN"; }

std::string roleBadgeClasses(std::string_view role) {
    for (const auto& colour : kRoleColours) {
        if (colour.role == role)
            return "badge role-badge " + std::string(colour.colourClass);
    }
    return "badge role-badge";
}

UserRolesView::UserRolesView(AppContext& context) : AppView(context) { }

void UserRolesView::search() {
    if (!signedIn() || !isSearchableText(m_query))
        return;
    auto number = ++m_searchNumber;
    bool sent = call(findUsers(m_query), [this, number](Result<std::vector<ManagedUser>> users) {
        if (number != m_searchNumber)
            return;
        if (users)
            m_results = std::move(*users);
        else
            m_error = messageOr(users.error(), "Suche fehlgeschlagen");  // earlier results stay
        m_searching = false;
    });
    if (sent) {
        m_error.reset();
        m_searching = true;
    }
}

void UserRolesView::chooseRole(const std::string& userId, const std::string& role) {
    bool offered = false;
    for (const auto& choice : assignableRoles())
        offered = offered || choice.value == role;
    if (!signedIn() || !offered)
        return;
    auto number = ++m_changeNumber;
    bool sent = call(changeUserRole(userId, role), [this, userId, number](Result<std::string> changed) {
        if (changed) {
            // The row is found by id: a search that landed meanwhile may have dropped or moved it.
            if (m_results) {
                for (auto& row : *m_results) {
                    if (row.user.id == userId)
                        row.role = *changed;
                }
            }
        } else {
            m_error = messageOr(changed.error(), "Rolle konnte nicht geändert werden");
        }
        if (auto pending = m_pendingRoles.find(userId); pending != m_pendingRoles.end() && pending->second.number == number)
            m_pendingRoles.erase(pending);
        m_changingUser.reset();
    });
    if (!sent)
        return;
    m_error.reset();
    m_changingUser = userId;
    m_pendingRoles[userId] = PendingRole{number, role};
}

Node UserRolesView::render() {
    auto searchForm = form()
                          .id("user-search-form")
                          .cls("search-form")
                          .onSubmit("search", [this](const Event& event) {
                              m_query = std::string(event.field("q"));
                              search();
                          })
                          .add(input("text")
                                  .id("user-search-input")
                                  .attr("name", "q")
                                  .attr("placeholder", t("userRoles.placeholder"))
                                  .flag("autofocus")
                                  .value(m_query)
                                  .onInput("query", [this](const std::string& value) { m_query = value; }))
                          .add(busyButton("user-search-submit", m_searching, t("staff.search"), t("staff.searching")));

    auto page = div().id("user-roles").cls("page page-medium admin-page")
                    .add(pageHeading(t("userRoles.title"), "user-roles-title"))
                    .add(p().id("user-roles-intro").cls("muted")
                            .text(t("userRoles.intro")))
                    .add(std::move(searchForm))
                    .add(errorLine("user-roles-error", m_error));
    if (!m_results)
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
    if (isProtectedRole(managed.role)) {
        return std::move(row).add(span()
                .id("user-role-protected-" + id)
                .cls("admin-protected")
                .test("role-protected")
                .attr("title", t("userRoles.protectedHint"))
                .text(t("userRoles.protected")));
    }

    auto pending = m_pendingRoles.find(id);
    const std::string& shown = pending != m_pendingRoles.end() ? pending->second.role : managed.role;
    std::vector<Node> options;
    bool known = false;
    for (const auto& choice : assignableRoles()) {
        known = known || choice.value == shown;
        options.push_back(option(std::string(choice.value), t(choice.labelKey)).key(std::string(choice.value)));
    }
    if (!known)  // a role the selector does not offer still shows as what it is
        options.insert(options.begin(), option(shown, shown).key("unknown"));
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
