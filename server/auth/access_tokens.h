#pragma once

// Stateless access tokens: user id, expiry and a token id, signed with HMAC-SHA256.
//
//     token   = base64url(payload) "." base64url(HMAC-SHA256(secret, payload))
//     payload = "v1." userId "." expiresAt "." tokenId

#include "server/common/ids.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavrel::server {

class AccessTokens {
public:
    AccessTokens(std::string secret, std::int64_t ttlSeconds);

    std::int64_t ttlSeconds() const { return m_ttlSeconds; }

    // A token for the user that expires ttlSeconds from now.
    std::string issue(UserId userId) const;
    std::string issue(UserId userId, std::int64_t expiresAt) const;

    // The user id of a token that is well formed, carries a valid signature and has not
    // expired at `now`; none otherwise.
    std::optional<UserId> verify(std::string_view token, std::int64_t now) const;

private:
    std::string sign(std::string_view payload) const;

    std::string m_secret;
    std::int64_t m_ttlSeconds;
};

} // namespace kavrel::server
