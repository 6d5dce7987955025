#pragma once

// The bearer check of the auth guard: an access token signed by this service, unexpired, of a
// sign-in that has not ended, for a user that still exists, whose current role is loaded.

#include "server/http/auth_guard.h"

namespace kavrel::server {

class AccessTokens;
class EndedSignIns;
class UserStore;

class AccessCheck final : public BearerCheck {
public:
    // The tokens, the set of ended sign-ins and the store must outlive the check.
    AccessCheck(const AccessTokens& tokens, const EndedSignIns& endedSignIns, UserStore& users)
        : m_tokens(tokens), m_endedSignIns(endedSignIns), m_users(users) {}

    std::optional<Bearer> check(std::string_view token) const override;

private:
    const AccessTokens& m_tokens;
    const EndedSignIns& m_endedSignIns;
    UserStore& m_users;
};

} // namespace kavrel::server
