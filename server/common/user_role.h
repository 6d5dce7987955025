/*
 * Turns roles into their names and back by searching one shared table, and defines the signed-in
 * user that carries such a role.
 */
#pragma once

#include "server/common/ids.h"

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace kavrel::server {

enum class UserRole { User, Moderator, Admin, HeadAdmin };

inline constexpr std::array<std::pair<UserRole, std::string_view>, 4> kUserRoleNames{{
    {UserRole::User, "USER"},
    {UserRole::Moderator, "MODERATOR"},
    {UserRole::Admin, "ADMIN"},
    {UserRole::HeadAdmin, "HEADADMIN"},
}};

constexpr std::string_view roleName(UserRole role) {
    for (const auto& [value, name] : kUserRoleNames)
        if (value == role)
            return name;
    // Reached only by a value without a row in the table.
    return "USER";
}

constexpr std::optional<UserRole> parseRole(std::string_view name) {
    for (const auto& [value, text] : kUserRoleNames)
        if (text == name)
            return value;
    // Names match exactly, case included: "ADMIN" gives Admin, while "admin" gives nothing.
    return std::nullopt;
}

// The signed-in user a guarded handler acts for, as loaded for this request.
struct AuthenticatedUser {
    UserId id;
    UserRole role = UserRole::User;
};

} // namespace kavrel::server
