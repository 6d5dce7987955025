#pragma once

#include <string_view>

namespace kavrel {

// The four roles, as the service names them: "USER", "MODERATOR", "ADMIN", "HEADADMIN".

// Moderators and both administrator roles: review, import, ongoing seasons and title types.
bool isStaffRole(std::string_view role);
// Administrators and the head administrator: user roles.
bool isAdministratorRole(std::string_view role);

}
