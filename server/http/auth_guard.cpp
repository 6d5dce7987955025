/*
 * Wraps a handler so that it runs only when the check accepts the request's bearer token. The user
 * and sign-in go into the context first, so the inner handler finds them there.
 */
#include "server/http/auth_guard.h"


namespace kavrel::server {

namespace {

// The token of an "Authorization: Bearer <token>" header; the scheme's case does not matter.
std::string bearerToken(const std::string& header) {
    constexpr std::string_view kScheme = "bearer ";
    // A header of exactly seven characters holds no token either; a longer one keeps each index
    // below in range.
    if (header.size() <= kScheme.size())
        return {};
    for (std::size_t index = 0; index < kScheme.size(); ++index) {
        const char character = header[index];
        const char lowered = character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
        if (lowered != kScheme[index])
            return {};
    }
    return header.substr(kScheme.size());
}

} // namespace

Handler AuthGuard::operator()(Handler inner) const {
    // The handler captures this, so the guard must outlive it.
    return [this, inner = std::move(inner)](RequestContext& context) -> Answer {
        const auto token = bearerToken(context.header("Authorization"));
        if (token.empty())
            return ApiError::unauthorized(kTextNotSignedIn);
        const auto bearer = m_check.check(token);
        if (!bearer)
            return ApiError::unauthorized(kTextSessionExpired);
        context.setUser(bearer->user);
        context.setSignIn(bearer->signIn);
        return inner(context);
    };
}

} // namespace kavrel::server
