#include "server/http/auth_guard.h"

#include "server/auth/access_tokens.h"
#include "server/auth/ended_sign_ins.h"
#include "server/common/time.h"
#include "server/users/user_store.h"

namespace kavrel::server {

namespace {

// The token of an "Authorization: Bearer <token>" header; the scheme's case does not matter.
std::string bearerToken(const std::string& header) {
    constexpr std::string_view kScheme = "bearer ";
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
    return [this, inner = std::move(inner)](RequestContext& context) -> Answer {
        const auto token = bearerToken(context.header("Authorization"));
        if (token.empty())
            return ApiError::unauthorized(kTextNotSignedIn);
        const auto claims = m_tokens.verify(token, nowSeconds());
        if (!claims || m_endedSignIns.contains(claims->familyId))
            return ApiError::unauthorized(kTextSessionExpired);
        const auto user = m_users.findAuthenticated(claims->userId);
        if (!user)
            return ApiError::unauthorized(kTextSessionExpired);
        context.setUser(*user);
        context.setSignIn(claims->familyId);
        return inner(context);
    };
}

} // namespace kavrel::server
