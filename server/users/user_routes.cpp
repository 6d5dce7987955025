/*
 * Answers the signed-in user's requests to read their account and change language or skin. Both
 * handlers sit behind the guard, which provides context.user(), and both end in currentUser().
 * They hold the store by reference, so it must outlive the router.
 */
#include "server/users/user_routes.h"

#include "server/http/auth_guard.h"
#include "server/http/json_body.h"
#include "server/http/router.h"
#include "server/users/user_settings.h"
#include "server/users/user_store.h"

#include <nlohmann/json.hpp>

namespace kavrel::server {

namespace {

Answer currentUser(UserStore& users, UserId id) {
    const auto user = users.find(id);
    // A request can pass the guard although its user is no longer in the store; it is answered as
    // an expired session.
    if (!user)
        return ApiError::unauthorized(kTextSessionExpired);
    return Answer::json(currentUserJson(*user));
}

Handler getMe(UserStore& users) {
    return [&users](RequestContext& context) -> Answer { return currentUser(users, context.user().id); };
}

Handler updateSettings(UserStore& users) {
    return [&users](RequestContext& context) -> Answer {
        auto body = parseJsonObject(context);
        if (!body)
            return body.error();
        JsonFields fields(*body);
        const auto language = fields.optionalString("language");
        const auto skin = fields.optionalString("skin");
        if (auto error = fields.error())
            return *error;

        // Problems are collected, so one answer can name both a wrong language and a wrong skin.
        // Nothing is written unless the list stays empty.
        std::vector<std::string> problems;
        if (!language && !skin)
            problems.emplace_back(kTextNoSetting);
        if (language && !isLanguageCode(*language))
            problems.emplace_back(kTextUnknownLanguage);
        if (skin && !isSkinId(*skin))
            problems.emplace_back(kTextUnknownSkin);
        if (!problems.empty())
            return ApiError::badRequest(std::move(problems));

        users.updateSettings(context.user().id, language, skin);
        // Reads the user again, so the answer shows the stored state after the change.
        return currentUser(users, context.user().id);
    };
}

} // namespace

void registerUserRoutes(Router& router, const AuthGuard& authed, UserStore& users) {
    router.get("/users/me", authed(getMe(users)));
    router.patch("/users/me/settings", authed(updateSettings(users)));
}

} // namespace kavrel::server
