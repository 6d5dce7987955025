/*
 * Turns a JSON user record into a PublicUser, rejecting it only when no id can be read.
 */
#include "ui/core/public_user.h"

#include <nlohmann/json.hpp>

#include "ui/service/json_fields.h"

namespace kavrel {

std::optional<PublicUser> parsePublicUser(const nlohmann::json& record) {
    auto id = idField(record, "id");
    if (!id)
        return std::nullopt;
    PublicUser user;
    user.id = std::move(*id);
    // Without a readable name the user is kept with an empty one.
    user.username = stringField(record, "username").value_or("");
    if (const nlohmann::json* profile = objectField(record, "profile"))
        user.profile = parseUserProfile(*profile);
    return user;
}

}
