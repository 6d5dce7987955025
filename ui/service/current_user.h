#pragma once

#include "result.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace kavrel {

// The `profile` member of the signed-in user; absent fields take the values below.
struct UserProfile {
    std::string displayName;
    std::string bio;
    bool isPublic = false;
    std::optional<std::string> avatarUrl; // service-relative; none means no image
    std::int64_t level = 1;
    std::int64_t xp = 0;

    bool operator==(const UserProfile&) const = default;
};

// The server-side `settings` member of the signed-in user.
struct UserSettings {
    std::string skin = "dark_futuristic";
    std::string language = "de";

    bool operator==(const UserSettings&) const = default;
};

// The answer of GET /users/me.
struct CurrentUser {
    std::string id; // opaque, as the service gives it
    std::string username;
    std::string role; // "USER", "MODERATOR", "ADMIN", "HEADADMIN"; empty when not sent
    std::optional<UserProfile> profile;
    std::optional<UserSettings> settings;

    bool operator==(const CurrentUser&) const = default;
};

// Reads a profile member; missing members or members of the wrong type take the defaults above.
UserProfile parseUserProfile(const nlohmann::json& object);

// Reads a CurrentUser from an answer. Without an `id` or a `username` string the answer
// is a failure (no status); optional members of the wrong type count as absent.
Result<CurrentUser> parseCurrentUser(const nlohmann::json& answer);

} // namespace kavrel
