/*
 * Builds the requests behind the profile page: the two PATCH endpoints are returned as values for
 * the caller to send, while the avatar upload is started at once on the given client.
 */
#include "ui/profile/profile_service.h"

#include <nlohmann/json.hpp>

#include "ui/service/service_client.h"

namespace kavrel {

using nlohmann::json;

Endpoint<void> updateProfile(const ProfileUpdate& update) {
    // An object from the start: a default json is null, so an update with no member set would send
    // "null" instead of {}.
    json body = json::object();
    if (update.displayName)
        body["displayName"] = *update.displayName;
    if (update.bio)
        body["bio"] = *update.bio;
    if (update.avatarUrl)
        body["avatarUrl"] = *update.avatarUrl;
    if (update.isPublic)
        body["isPublic"] = *update.isPublic;
    return {signedIn("PATCH", "/users/me/profile", body)};
}

Endpoint<void> changePassword(const std::string& currentPassword, const std::string& newPassword) {
    return {signedIn("PATCH", "/users/me/password",
        json{{"currentPassword", currentPassword}, {"newPassword", newPassword}})};
}

bool uploadAvatar(ServiceClient& client, const kit::PickedFile& file, Completion<UploadResult> done) {
    return uploadImage(client, "/uploads/avatars", file, std::move(done));
}

}
