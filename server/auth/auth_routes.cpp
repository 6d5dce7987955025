#include "server/auth/auth_routes.h"

#include "server/auth/access_tokens.h"
#include "server/auth/login_throttle.h"
#include "server/auth/password.h"
#include "server/auth/refresh_tokens.h"
#include "server/http/json_body.h"
#include "server/http/router.h"
#include "server/users/user_store.h"

#include <nlohmann/json.hpp>

namespace kavrel::server {

namespace {

// The access token names the sign-in of the refresh token, so that a password change can keep it and
// the end of the sign-in ends it too. No cache along the way may keep the pair.
Answer tokenPair(const AccessTokens& accessTokens, const RefreshTokens::Issued& refresh) {
    auto answer = Answer::json(
        {{"accessToken", accessTokens.issue(refresh.userId, refresh.familyId)}, {"refreshToken", refresh.token}});
    answer.withHeader("Cache-Control", "no-store");
    return answer;
}

Handler login(AuthServices services) {
    return [services](RequestContext& context) -> Answer {
        auto body = parseJsonObject(context);
        if (!body)
            return body.error();
        JsonFields fields(*body);
        const auto email = fields.requiredString("email");
        const auto password = fields.requiredString("password");
        if (auto error = fields.error())
            return *error;

        const auto account = emailKey(*email);
        const auto address = context.clientAddress();
        const auto verdict = services.throttle.tryAttempt(account, address);
        if (!verdict.allowed())
            return tooManyAttempts(*verdict.retryAfterSeconds);

        const auto credentials = services.users.findCredentials(account);
        if (!credentials) {
            verifyDummyPassword(*password);
            return ApiError::unauthorized(kTextWrongCredentials);
        }
        if (!verifyPassword(credentials->passwordHash, *password))
            return ApiError::unauthorized(kTextWrongCredentials);

        services.throttle.succeeded(account, address);
        return tokenPair(services.accessTokens,
            services.refreshTokens.startFamily(credentials->id, {context.header("User-Agent"), address}));
    };
}

Handler refresh(AuthServices services) {
    return [services](RequestContext& context) -> Answer {
        auto body = parseJsonObject(context);
        if (!body)
            return body.error();
        JsonFields fields(*body);
        const auto token = fields.requiredString("refreshToken");
        if (auto error = fields.error())
            return *error;

        const auto issued = services.refreshTokens.rotate(*token);
        if (!issued)
            return ApiError::unauthorized(kTextRefreshRefused);
        return tokenPair(services.accessTokens, *issued);
    };
}

Handler logout(AuthServices services) {
    return [services](RequestContext& context) -> Answer {
        auto body = parseJsonObject(context);
        if (!body)
            return body.error();
        JsonFields fields(*body);
        const auto token = fields.requiredString("refreshToken");
        if (auto error = fields.error())
            return *error;

        services.refreshTokens.revokeFamilyOf(*token);
        return Answer::json(nlohmann::json::object());
    };
}

} // namespace

std::string textTooManyAttempts(std::int64_t retryAfterSeconds) {
    const auto unit = retryAfterSeconds == 1 ? " Sekunde" : " Sekunden";
    return "Zu viele Anmeldeversuche. Bitte in " + std::to_string(retryAfterSeconds) + unit + " erneut versuchen.";
}

Answer tooManyAttempts(std::int64_t retryAfterSeconds) {
    Answer answer = ApiError::tooManyRequests(textTooManyAttempts(retryAfterSeconds));
    answer.withHeader("Retry-After", std::to_string(retryAfterSeconds));
    return answer;
}

void registerAuthRoutes(Router& router, AuthServices services) {
    router.post("/auth/login", login(services), Work::PasswordCheck);
    router.post("/auth/refresh", refresh(services));
    router.post("/auth/logout", logout(services));
}

} // namespace kavrel::server
