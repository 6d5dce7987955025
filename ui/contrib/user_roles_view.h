#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/contrib/admin_service.h"
#include "ui/core/app_view.h"

namespace kavrel {

// A role the administrators may give, with the label of the role selector.
struct RoleChoice {
    std::string_view value;
    std::string_view labelKey;
};
// "USER", "MODERATOR" and "ADMIN", in the order of the selector. "HEADADMIN" is set only in the database.
std::span<const RoleChoice> assignableRoles();

// Whether a user's role is beyond the interface's reach: no selector, only the mark "geschützt".
bool isProtectedRole(std::string_view role);

// The CSS classes of the role badge: "badge role-badge" and the role's colour class; a role the table lacks is
// drawn without colour.
std::string roleBadgeClasses(std::string_view role);

// The page "adminUsers": finds users by user name or e-mail address and changes their role between "USER",
// "MODERATOR" and "ADMIN", at once and without a question. The service decides which changes are allowed.
// Created afresh each time it is shown.
class UserRolesView final : public AppView {
public:
    explicit UserRolesView(AppContext& context);

    kit::Node render() override;

private:
    void search();
    void chooseRole(const std::string& userId, const std::string& role);

    kit::Node renderRow(const ManagedUser& managed);

    std::string m_query;
    // Forgets the failures of the search and of every change, as a search or a change starts.
    void clearErrors();
    // The error line: the failure of the search or of a change, until the next one starts.
    const std::optional<std::string>& error() const;

    Loadable<std::vector<ManagedUser>> m_results;  // the last results stay while the next search runs
    std::optional<std::string> m_changingUser;  // the user whose change started last, until any change ends
    // A user's role change and the role chosen, which the selector shows while it runs; the end of an earlier
    // change of the same user leaves a later choice in place.
    struct RoleChange {
        Sending write;
        std::string role;
    };
    std::map<std::string, RoleChange> m_changes;  // by user id
};

}
