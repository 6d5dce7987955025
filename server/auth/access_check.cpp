/*
 * Turns a token into a Bearer: signature and expiry first, then ended sign-ins, then the user,
 * stopping at the first refusal.
 */
#include "server/auth/access_check.h"

#include "server/auth/access_tokens.h"
#include "server/auth/ended_sign_ins.h"
#include "server/common/time.h"
#include "server/users/user_store.h"

namespace kavrel::server {

std::optional<Bearer> AccessCheck::check(std::string_view token) const {
    const auto claims = m_tokens.verify(token, nowSeconds());
    if (!claims || m_endedSignIns.contains(claims->familyId))
        return std::nullopt;
    // Comes last, so a token refused earlier costs no user lookup.
    const auto user = m_users.findAuthenticated(claims->userId);
    if (!user)
        return std::nullopt;
    return Bearer{*user, claims->familyId};
}

} // namespace kavrel::server
