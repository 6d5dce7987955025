#pragma once

#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "ui/service/current_user.h"

namespace kavrel {

// A user as other users see it: the feed, friends, groups, the people finder, public profiles, comments and
// the user list of the administrators.
struct PublicUser {
    std::string id;
    std::string username;
    std::optional<UserProfile> profile;  // absent when the service sent none

    bool operator==(const PublicUser&) const = default;
};

// Reads a PublicUser; none without an id. A missing username reads as empty, a profile of the wrong shape as
// absent, and its missing members take UserProfile's defaults.
std::optional<PublicUser> parsePublicUser(const nlohmann::json& record);

}
