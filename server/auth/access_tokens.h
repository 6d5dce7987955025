#pragma once

// Stateless access tokens: user id, the sign-in (refresh-token family) they were issued for, expiry
// and a token id, signed with HMAC-SHA256.
//
//     token   = base64url(payload) "." base64url(HMAC-SHA256(secret, payload))
//     payload = "v2." userId "." familyId "." expiresAt "." tokenId
//
// Tokens of an older payload version no longer verify; they live minutes and the client refreshes on 401.

#include "server/common/ids.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavrel::server {

// What a verified token says.
struct AccessClaims {
    UserId userId;
    // The sign-in the token belongs to; 0 for a token issued outside any sign-in (tests, tools).
    TokenFamilyId familyId;
};

class AccessTokens {
public:
    AccessTokens(std::string secret, std::int64_t ttlSeconds);

    std::int64_t ttlSeconds() const { return m_ttlSeconds; }

    // A token for the user's sign-in `familyId` that expires ttlSeconds from now.
    std::string issue(UserId userId, TokenFamilyId familyId) const;
    std::string issue(UserId userId, TokenFamilyId familyId, std::int64_t expiresAt) const;

    // The claims of a token that is well formed, carries a valid signature and has not expired at
    // `now`; none otherwise.
    std::optional<AccessClaims> verify(std::string_view token, std::int64_t now) const;

private:
    std::string sign(std::string_view payload) const;

    std::string m_secret;
    std::int64_t m_ttlSeconds;
};

} // namespace kavrel::server
