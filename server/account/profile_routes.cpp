/*
 * Lets a signed-in user edit their profile or replace their password. Both handlers work in
 * stages: parse the JSON object, check the field types, collect the rules the values break, and
 * write only when that list is empty. A profile change goes to the user store, which names the
 * avatar it replaced so that its file can be removed. A password change must first pass the
 * sign-in throttle and the check of the current password.
 */
#include "server/account/profile_routes.h"

#include "common/text_rules.h"
#include "server/auth/auth_routes.h"
#include "server/auth/login_throttle.h"
#include "server/auth/refresh_tokens.h"
#include "server/common/password.h"
#include "server/common/time.h"
#include "server/http/auth_guard.h"
#include "server/http/json_body.h"
#include "server/http/router.h"
#include "server/uploads/image_uploads.h"
#include "server/users/user_store.h"

#include <nlohmann/json.hpp>

#include <string_view>
#include <vector>

namespace kavrel::server {

namespace {

// The trailing slash belongs to the check: without it a path such as /uploads/avatarsX/a.png would
// match too.
constexpr std::string_view kAvatarPrefix = "/uploads/avatars/";

// Reads the user again, so an answer after a change shows what is stored, not what was sent.
Answer currentUserAnswer(UserStore& users, UserId id) {
    const auto user = users.find(id);
    if (!user)
        return ApiError::unauthorized(kTextSessionExpired);
    return Answer::json(currentUserJson(*user));
}

bool hasNul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

// A profile text as stored: trimmed, and otherwise as typed (markup stays text; the client escapes it).
void checkText(std::optional<std::string>& text, std::size_t maxCharacters, const char* tooLong, const char* invalid,
    std::vector<std::string>& problems) {
    // A field that was not sent stays null, which is how the store tells "leave as it is" from an
    // empty text.
    if (!text)
        return;
    // Trimming comes before counting and is written back into the change: 50 letters and two
    // trailing spaces pass a limit of 50, and a text of blanks alone is stored as "".
    text = trimBlanks(*text);
    if (characterCount(*text) > maxCharacters)
        problems.emplace_back(tooLong);
    if (hasNul(*text))
        problems.emplace_back(invalid);
}

// Why the user may not show `avatarUrl`; null when it is theirs, empty (no avatar) or already shown.
const char* avatarProblem(UserStore& users, UserId id, const std::string& avatarUrl,
    const std::string& currentAvatar) {
    // The avatar already shown passes without a lookup, so a client may send the whole form back
    // unchanged.
    if (avatarUrl.empty() || avatarUrl == currentAvatar)
        return nullptr;
    // Only paths the avatar upload answers can have a record; anything else is not looked up.
    if (!avatarUrl.starts_with(kAvatarPrefix) || hasNul(avatarUrl))
        return kTextAvatarUnknown;
    switch (users.avatarOwner(id, avatarUrl)) {
    case AvatarOwner::ThisUser:
        return nullptr;
    case AvatarOwner::AnotherUser:
        return kTextAvatarNotYours;
    case AvatarOwner::Nobody:
        break;
    }
    return kTextAvatarUnknown;
}

Handler updateProfile(ProfileServices services) {
    return [services](RequestContext& context) -> Answer {
        auto body = parseJsonObject(context);
        if (!body)
            return body.error();
        JsonFields fields(*body);
        ProfileChange change;
        change.displayName = fields.optionalString("displayName");
        change.bio = fields.optionalString("bio");
        change.isPublic = fields.optionalBool("isPublic");
        change.avatarUrl = fields.optionalString("avatarUrl");
        // Asked once after the reads, so a field of the wrong type ends the request before any
        // value is used.
        if (auto error = fields.error())
            return *error;
        if (change.isEmpty())
            return ApiError::badRequest(kTextNoProfileChange);

        const auto userId = context.user().id;
        std::vector<std::string> problems;
        checkText(change.displayName, kMaxDisplayNameCharacters, kTextDisplayNameTooLong, kTextDisplayNameInvalid,
            problems);
        checkText(change.bio, kMaxBioCharacters, kTextBioTooLong, kTextBioInvalid, problems);
        // The user is read here only because avatarProblem needs the avatar shown now; other
        // changes skip this query.
        if (change.avatarUrl) {
            const auto user = services.users.find(userId);
            if (!user)
                return ApiError::unauthorized(kTextSessionExpired);
            if (const char* problem = avatarProblem(services.users, userId, *change.avatarUrl, user->avatarUrl))
                problems.emplace_back(problem);
        }
        if (!problems.empty())
            return ApiError::badRequest(std::move(problems));

        // The store can still refuse the avatar, since its record may have changed after
        // avatarProblem looked. The result then holds an AvatarOwner instead of ProfileUpdated.
        const auto updated = services.users.updateProfile(userId, change, services.clock.nowSeconds());
        if (const auto* owner = std::get_if<AvatarOwner>(&updated))
            return ApiError::badRequest(*owner == AvatarOwner::AnotherUser ? kTextAvatarNotYours : kTextAvatarUnknown);
        // The old file goes only after the update succeeded; removed earlier, a refused update
        // would leave the profile pointing at a missing image.
        if (const auto& former = std::get<ProfileUpdated>(updated).formerAvatar)
            removeStoredImage(services.uploadsDir, *former, ImageKind::Avatar);
        return currentUserAnswer(services.users, userId);
    };
}

Handler changePassword(ProfileServices services) {
    return [services](RequestContext& context) -> Answer {
        auto body = parseJsonObject(context);
        if (!body)
            return body.error();
        JsonFields fields(*body);
        const auto currentPassword = fields.requiredString("currentPassword");
        const auto newPassword = fields.requiredString("newPassword");
        // Must stay ahead of the dereferences below: a missing or mistyped password leaves its
        // optional empty.
        if (auto error = fields.error())
            return *error;

        // What the new password lacks is said before the current one is checked, so that it costs
        // no attempt.
        std::vector<std::string> problems;
        // The minimum counts characters, the maximum below counts bytes: "äöüäöüä" has 14 bytes
        // but only 7 characters, so it is too short.
        if (characterCount(*newPassword) < kMinPasswordCharacters)
            problems.emplace_back(kTextNewPasswordTooShort);
        if (newPassword->size() > kMaxPasswordBytes)
            problems.emplace_back(kTextNewPasswordTooLong);
        if (*newPassword == *currentPassword)
            problems.emplace_back(kTextNewPasswordUnchanged);
        if (!problems.empty())
            return ApiError::badRequest(std::move(problems));

        // The current password is a sign-in's password check, counted and delayed like one.
        const auto userId = context.user().id;
        const auto user = services.users.find(userId);
        if (!user)
            return ApiError::unauthorized(kTextSessionExpired);
        const auto account = emailKey(user->email);
        const auto address = context.clientAddress();
        // Runs before the password is verified, so a throttled request is refused even when its
        // password is right.
        const auto verdict = services.throttle.tryAttempt(account, address);
        if (!verdict.allowed())
            return tooManyAttempts(*verdict.retryAfterSeconds);
        // Credentials are found by e-mail address, not by id, so the id is compared in case the
        // address now leads to another account.
        const auto credentials = services.users.findCredentials(account);
        if (!credentials || credentials->id != userId)
            return ApiError::unauthorized(kTextSessionExpired);
        // Not 401: the client takes that for an expired session.
        if (!verifyPassword(credentials->passwordHash, *currentPassword))
            return ApiError::badRequest(kTextCurrentPasswordWrong);
        // Reached only with the right password, so a wrong one stays counted as a failure.
        services.throttle.succeeded(account, address);

        // Every other sign-in ends, its access tokens with it; the sign-in that sent this goes on.
        services.refreshTokens.changePassword(userId, hashPassword(*newPassword), context.signIn());
        return Answer::json(nlohmann::json::object());
    };
}

} // namespace

void registerProfileRoutes(Router& router, const AuthGuard& authed, ProfileServices services) {
    router.patch("/users/me/profile", authed(updateProfile(services)));
    // Only this route is marked as password work, because its handler verifies one password and
    // hashes another.
    router.patch("/users/me/password", authed(changePassword(services)), Work::PasswordCheck);
}

} // namespace kavrel::server
