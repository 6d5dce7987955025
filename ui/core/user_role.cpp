/*
 * Matches role names exactly, including case; unknown names get false from both.
 */
#include "ui/core/user_role.h"

namespace kavrel {

bool isStaffRole(std::string_view role) { return role == "MODERATOR" || role == "ADMIN" || role == "HEADADMIN"; }

bool isAdministratorRole(std::string_view role) { return role == "ADMIN" || role == "HEADADMIN"; }

}
