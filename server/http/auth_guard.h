#pragma once

// The guard in front of every route that needs a signed-in user.

#include "server/common/ids.h"
#include "server/common/user_role.h"
#include "server/http/router.h"

#include <optional>
#include <string_view>

namespace kavrel::server {

inline constexpr const char* kTextNotSignedIn = "Nicht angemeldet";
inline constexpr const char* kTextSessionExpired = "Sitzung abgelaufen. Bitte erneut anmelden.";

// Who a bearer token speaks for: the user as loaded now and the sign-in the token was issued for.
struct Bearer {
    AuthenticatedUser user;
    TokenFamilyId signIn;
};

// Tells whom a bearer token speaks for. The guard knows only this; the sign-in area answers it.
class BearerCheck {
public:
    virtual ~BearerCheck() = default;
    // None for a token that is not valid, has expired, belongs to a sign-in that has ended or to a
    // user that no longer exists. Called from any thread.
    virtual std::optional<Bearer> check(std::string_view token) const = 0;
};

class AuthGuard {
public:
    // The check must outlive the guard.
    explicit AuthGuard(const BearerCheck& check) : m_check(check) {}

    // The handler behind the guard: it runs only with a bearer token the check accepts, with the user
    // and sign-in the check loaded for this request; otherwise 401.
    Handler operator()(Handler inner) const;

private:
    const BearerCheck& m_check;
};

} // namespace kavrel::server
