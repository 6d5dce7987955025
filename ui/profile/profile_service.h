#pragma once

#include <optional>
#include <string>

#include "ui/core/endpoint.h"
#include "ui/kit/node.h"

namespace kavrel {

class ServiceClient;
struct UploadResult;

// The service's endpoints for the signed-in user's own profile and password. All are signed in.

// The members of a profile change; only the set ones are sent, texts exactly as typed.
struct ProfileUpdate {
    std::optional<std::string> displayName = std::nullopt;
    std::optional<std::string> bio = std::nullopt;
    std::optional<std::string> avatarUrl = std::nullopt;
    std::optional<bool> isPublic = std::nullopt;
};

// PATCH /users/me/profile with the set members of `update`.
Endpoint<void> updateProfile(const ProfileUpdate& update);
// PATCH /users/me/password {currentPassword, newPassword}.
Endpoint<void> changePassword(const std::string& currentPassword, const std::string& newPassword);
// POST /uploads/avatars with `file` in the multipart field "file", with the session's access token and no refresh.
// False, and nothing sent, without an access token.
bool uploadAvatar(ServiceClient& client, const kit::PickedFile& file, Completion<UploadResult> done);

}
