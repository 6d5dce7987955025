/*
 * Answers sign-in, token refresh and sign-out. Each handler parses the JSON body and checks its
 * fields before it touches a store. Login works in two stages: the request thread looks up the
 * account, recognises the device and asks the throttle, then the slow password check is queued as
 * later work. Only that second stage reports success to the throttle and issues tokens.
 */
#include "server/auth/auth_routes.h"

#include "server/auth/access_tokens.h"
#include "server/auth/device_tokens.h"
#include "server/auth/login_throttle.h"
#include "server/auth/refresh_tokens.h"
#include "server/common/password.h"
#include "server/http/json_body.h"
#include "server/http/router.h"
#include "server/users/user_store.h"

#include <nlohmann/json.hpp>

namespace kavrel::server {

namespace {

// The access token names the sign-in of the refresh token, so that a password change can keep it and
// the end of the sign-in ends it too. No cache along the way may keep the pair.
nlohmann::json tokenPairBody(const AccessTokens& accessTokens, const RefreshTokens::Issued& refresh) {
    return {{"accessToken", accessTokens.issue(refresh.userId, refresh.familyId)}, {"refreshToken", refresh.token}};
}

Answer uncached(Answer answer) {
    answer.withHeader("Cache-Control", "no-store");
    return answer;
}

Answer tokenPair(const AccessTokens& accessTokens, const RefreshTokens::Issued& refresh) {
    return uncached(Answer::json(tokenPairBody(accessTokens, refresh)));
}

// The device a sign-in shows: a device token that verifies and names the account; none for anything else.
std::optional<Device> shownDevice(const DeviceTokens& deviceTokens, const std::optional<std::string>& token,
    const std::optional<Credentials>& credentials) {
    if (!token || !credentials)
        return std::nullopt;
    auto device = deviceTokens.verify(*token);
    // A genuine device token of another account counts as none, so it cannot earn this sign-in the
    // treatment of a known device.
    if (!device || device->userId != credentials->id)
        return std::nullopt;
    return device;
}

Handler login(AuthServices services) {
    return [services](RequestContext& context) -> Answer {
        auto body = parseJsonObject(context);
        if (!body)
            return body.error();
        JsonFields fields(*body);
        const auto email = fields.requiredString("email");
        const auto password = fields.requiredString("password");
        const auto deviceToken = fields.optionalString("deviceToken");
        // The required fields may be dereferenced only after this check.
        if (auto error = fields.error())
            return *error;

        // The same key serves the account lookup and the throttle, so both mean the same account.
        const auto account = emailKey(*email);
        const auto address = context.clientAddress();
        const auto credentials = services.users.findCredentials(account);
        const auto device = shownDevice(services.deviceTokens, deviceToken, credentials);
        const auto deviceId = device ? std::optional<std::string>(device->deviceId) : std::nullopt;
        // Asked before the password check is queued, so a refused attempt costs no hashing.
        const auto verdict = services.throttle.tryAttempt(account, address, deviceId);
        if (!verdict.allowed())
            return tooManyAttempts(*verdict.retryAfterSeconds);

        // The request is gone when the check runs: what the sign-in records of it is taken now.
        const std::string userAgent(context.header("User-Agent"));
        // Known devices queue by account, everyone else by address group, so strangers' attempts
        // on an account do not share a lane with its owner's device.
        const auto lane = device ? QueueLane{LaneClass::KnownDevice, "account " + device->userId.text()}
                                 : QueueLane{LaneClass::Stranger, "address " + addressGroup(address)};
        // Everything is captured by value, because this runs after the handler has returned.
        return Answer::later(Work::PasswordCheck, lane,
            [services, account, address, userAgent, credentials, device, deviceId, password = *password]() -> Answer {
                // An unknown account still goes through a password check and gets the same text as
                // a wrong password, so neither duration nor answer tells whether the account
                // exists.
                if (!credentials) {
                    verifyDummyPassword(password);
                    return ApiError::unauthorized(kTextWrongCredentials);
                }
                if (!verifyPassword(credentials->passwordHash, password))
                    return ApiError::unauthorized(kTextWrongCredentials);

                // Reported only after the right password, with the same three keys the attempt was
                // made under.
                services.throttle.succeeded(account, address, deviceId);
                auto answer = tokenPairBody(services.accessTokens,
                    services.refreshTokens.startFamily(credentials->id, {userAgent, address}));
                // A recognised device has its token issued again from the verified device;
                // otherwise the account gets a token for a new one.
                answer["deviceToken"] =
                    device ? services.deviceTokens.issue(*device) : services.deviceTokens.issue(credentials->id);
                return uncached(Answer::json(answer));
            });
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

        // The new pair is built from what rotate() returns, so user and sign-in come from the
        // stored token and not from the request.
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

        // The outcome is not reported: the client gets the same empty object whichever token it
        // sent.
        services.refreshTokens.revokeFamilyOf(*token);
        return Answer::json(nlohmann::json::object());
    };
}

} // namespace

// Only 1 takes the singular: "in 1 Sekunde", but "in 0 Sekunden" and "in 30 Sekunden".
std::string textTooManyAttempts(std::int64_t retryAfterSeconds) {
    const auto unit = retryAfterSeconds == 1 ? " Sekunde" : " Sekunden";
    return "Zu viele Anmeldeversuche. Bitte in " + std::to_string(retryAfterSeconds) + unit + " erneut versuchen.";
}

Answer tooManyAttempts(std::int64_t retryAfterSeconds) {
    Answer answer = ApiError::tooManyRequests(textTooManyAttempts(retryAfterSeconds));
    // Carries the same number of seconds as the text, for clients that wait on their own.
    answer.withHeader("Retry-After", std::to_string(retryAfterSeconds));
    return answer;
}

// Each handler keeps its own copy of the services, so whatever they refer to must outlive the
// router's use of them.
void registerAuthRoutes(Router& router, AuthServices services) {
    router.post("/auth/login", login(services));
    router.post("/auth/refresh", refresh(services));
    router.post("/auth/logout", logout(services));
}

} // namespace kavrel::server
