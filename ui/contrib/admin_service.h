#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ui/core/endpoint.h"
#include "ui/core/public_user.h"

namespace kavrel {

// The administrators' endpoints: users and their roles, and the live correction of a catalogue title's
// classification. All are signed in; ids are percent-encoded into paths, search texts into queries as typed.

// Whether the administrators' searches send `text`: at least two characters (not bytes) once leading and trailing
// blanks are left aside. The text itself is sent as typed.
bool isSearchableText(std::string_view text);

// One user as the administrators' user search lists it.
struct ManagedUser {
    PublicUser user;    // id, username and the profile with the avatar
    std::string email;
    std::string role;   // "USER", "MODERATOR", "ADMIN", "HEADADMIN", or whatever the service sent

    bool operator==(const ManagedUser&) const = default;
};

// A record without an id reads as none; so does every list element without one. Missing texts read as empty.
std::optional<ManagedUser> parseManagedUser(const nlohmann::json& record);
std::vector<ManagedUser> parseManagedUsers(const nlohmann::json& list);

// GET /admin/users/search?q=…: the users whose name or e-mail address matches, in the service's order.
Endpoint<std::vector<ManagedUser>> findUsers(const std::string& text);
// PATCH /admin/users/{id}/role {role}; answers the role the returned user now has.
Endpoint<std::string> changeUserRole(const std::string& userId, const std::string& role);

// PATCH /media/{id}/type {type, animeFormat}: `animeFormat` goes along only when `type` is "ANIME".
Endpoint<void> changeTitleType(const std::string& titleId, const std::string& type, const std::string& animeFormat);
// DELETE /media/{id}: removes the title from the catalogue and from every library.
Endpoint<void> deleteTitle(const std::string& titleId);

}
