#pragma once

// The guard in front of every route that needs a signed-in user.

#include "server/http/router.h"

namespace kavrel::server {

class AccessTokens;
class EndedSignIns;
class UserStore;

inline constexpr const char* kTextNotSignedIn = "Nicht angemeldet";
inline constexpr const char* kTextSessionExpired = "Sitzung abgelaufen. Bitte erneut anmelden.";

class AuthGuard {
public:
    AuthGuard(const AccessTokens& tokens, const EndedSignIns& endedSignIns, UserStore& users)
        : m_tokens(tokens), m_endedSignIns(endedSignIns), m_users(users) {}

    // The handler behind the guard: it runs only with a valid, unexpired bearer token of a sign-in
    // that has not ended and of an existing user, whose current role is loaded for this request
    // along with the sign-in the token was issued for; otherwise 401.
    Handler operator()(Handler inner) const;

private:
    const AccessTokens& m_tokens;
    const EndedSignIns& m_endedSignIns;
    UserStore& m_users;
};

} // namespace kavrel::server
