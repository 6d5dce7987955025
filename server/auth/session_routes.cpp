/*
 * Builds the handlers that list and end the asking user's sign-ins. Each handler takes the user
 * from the request context, calls the refresh token store it captured by reference and turns the
 * result into JSON. Registration wraps every one of them in the guard.
 */
#include "server/auth/session_routes.h"

#include "server/auth/refresh_tokens.h"
#include "server/auth/sign_in_device.h"
#include "server/common/time.h"
#include "server/http/auth_guard.h"
#include "server/http/router.h"

#include <nlohmann/json.hpp>

namespace kavrel::server {

namespace {

Handler listSessions(RefreshTokens& refreshTokens) {
    return [&refreshTokens](RequestContext& context) -> Answer {
        // Starting from an array makes an empty list come out as [] rather than null.
        auto list = nlohmann::json::array();
        for (const auto& signIn : refreshTokens.listSignIns(context.user().id, kMaxListedSessions))
            list.push_back({{"id", signIn.id},
                {"createdAt", formatIsoUtc(signIn.createdAt)},
                {"lastUsedAt", formatIsoUtc(signIn.lastUsedAt)},
                {"device", deviceName(signIn.userAgent)},
                {"address", signIn.address},
                {"current", signIn.id == context.signIn()}});
        return Answer::json(list);
    };
}

Handler endSession(RefreshTokens& refreshTokens) {
    return [&refreshTokens](RequestContext& context) -> Answer {
        const auto id = context.idParam<TokenFamilyId>("id");
        // A bad id, another user's sign-in and one already ended all get the same 404, so the
        // answer does not tell whether the id belongs to somebody else.
        if (!id || !refreshTokens.endSignIn(context.user().id, *id))
            return ApiError::notFound(kTextSessionNotFound);
        return Answer::json(nlohmann::json::object());
    };
}

Handler endOtherSessions(RefreshTokens& refreshTokens) {
    return [&refreshTokens](RequestContext& context) -> Answer {
        return Answer::json({{"ended", refreshTokens.endOtherSignIns(context.user().id, context.signIn())}});
    };
}

} // namespace

void registerSessionRoutes(Router& router, const AuthGuard& authed, RefreshTokens& refreshTokens) {
    router.get("/auth/sessions", authed(listSessions(refreshTokens)));
    router.del("/auth/sessions/:id", authed(endSession(refreshTokens)));
    router.post("/auth/sessions/end-others", authed(endOtherSessions(refreshTokens)));
}

} // namespace kavrel::server
