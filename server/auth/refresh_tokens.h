#pragma once

// Refresh tokens: 32 random bytes (base64url) handed out once and kept only as SHA-256 hashes.
// Each sign-in starts a family; each refresh marks the presented token used and adds the next
// token of its family. Presenting a used token again means it was copied: the whole family is
// revoked, so the newer token dies too.

#include "server/common/ids.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavrel::server {

class Database;

class RefreshTokens {
public:
    RefreshTokens(Database& database, std::int64_t ttlSeconds);

    struct Issued {
        UserId userId;
        std::string token;
    };

    // A new family for the user, with its first token.
    std::string startFamily(UserId userId);

    // The next token of the family when `token` is current (unused, unexpired, family not
    // revoked); none otherwise. Of two concurrent rotations of one token exactly one succeeds;
    // the other counts as reuse.
    std::optional<Issued> rotate(std::string_view token);

    // Revokes the family of `token`; unknown tokens are ignored.
    void revokeFamilyOf(std::string_view token);

    // Deletes the tokens expired by `now` and the families left without a token (sign-ins whose last token ran
    // out, and revoked ones once their tokens have). Sign-in runs it at most once an hour.
    void pruneExpired(std::int64_t now);

private:
    static constexpr std::int64_t kPruneIntervalSeconds = 3600;

    Database& m_database;
    std::int64_t m_ttlSeconds;
    std::atomic<std::int64_t> m_lastPrune{0};
};

} // namespace kavrel::server
