/*
 * Turns the service's JSON for a user into plain structures. Only the id and the username are
 * required; other members fall back to defaults, so one odd field does not cost the whole record.
 * The typed readers give none for missing and ill-typed members alike, which is why no type is
 * checked here.
 */
#include "current_user.h"

#include "json_fields.h"
#include "service_texts.h"

#include <nlohmann/json.hpp>

namespace kavrel {

// The fallbacks repeat the member initialisers of UserProfile and must change together with them;
// an object without usable members is expected to equal UserProfile{}.
UserProfile parseUserProfile(const nlohmann::json& object) {
    UserProfile profile;
    profile.displayName = stringField(object, "displayName").value_or("");
    profile.bio = stringField(object, "bio").value_or("");
    profile.isPublic = boolField(object, "isPublic").value_or(false);
    profile.avatarUrl = stringField(object, "avatarUrl");
    profile.level = integerField(object, "level").value_or(1);
    profile.xp = integerField(object, "xp").value_or(0);
    return profile;
}

namespace {

UserSettings parseSettings(const nlohmann::json& object) {
    UserSettings settings;
    // Assigning only when a value was read leaves the default in UserSettings as the single
    // source.
    if (auto skin = stringField(object, "skin"))
        settings.skin = std::move(*skin);
    if (auto language = stringField(object, "language"))
        settings.language = std::move(*language);
    return settings;
}

} // namespace

Result<CurrentUser> parseCurrentUser(const nlohmann::json& answer) {
    auto id = idField(answer, "id");
    auto username = stringField(answer, "username");
    if (!id || !username)
        return ServiceError{kInvalidAnswerText, std::nullopt};

    CurrentUser user;
    user.id = std::move(*id);
    user.username = std::move(*username);
    user.role = stringField(answer, "role").value_or("");
    if (const auto* profile = objectField(answer, "profile"))
        user.profile = parseUserProfile(*profile);
    if (const auto* settings = objectField(answer, "settings"))
        user.settings = parseSettings(*settings);
    return user;
}

} // namespace kavrel
