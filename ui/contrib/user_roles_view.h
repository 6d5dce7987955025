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
    std::optional<std::vector<ManagedUser>> m_results;  // none before the first search that succeeded
    bool m_searching = false;
    std::uint64_t m_searchNumber = 0;  // only the latest search lands
    std::optional<std::string> m_error;
    std::optional<std::string> m_changingUser;  // the user whose change started last
    // The role chosen for a user while its change runs, which the selector shows until the answer; numbered so
    // that the end of an earlier change of the same user leaves a later choice in place.
    struct PendingRole {
        std::uint64_t number = 0;
        std::string role;
    };
    std::map<std::string, PendingRole> m_pendingRoles;  // by user id
    std::uint64_t m_changeNumber = 0;
};

}
