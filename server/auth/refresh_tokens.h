#pragma once

// Refresh tokens, handed out once and kept only as SHA-256 hashes. Each sign-in starts a family
// with 32 random bytes (base64url); each refresh marks the presented token used and adds the next
// token of its family. Presenting a used token again means it was copied: the whole family is
// revoked, so the newer token dies too.
//
// Except for a retry whose answer was lost: within the grace time after a rotation, the used token
// answers its successor once more, as long as that successor is still unused. The successor is
// HMAC-SHA-256 of the token under a key derived from the signing secret, so it can be given again
// without being stored; the used row keeps only the successor's hash, which a retry must match.

#include "server/common/ids.h"
#include "server/common/time.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace soci {
class session;
}

namespace kavrel::server {

class Database;
class EndedSignIns;

// Revokes every sign-in of the user but `kept` (0 keeps none), on the caller's session as one step of
// its transaction, and answers the sign-ins it revoked: their refresh tokens are refused from then on,
// and once the caller has committed and added them to EndedSignIns, their access tokens too.
std::vector<TokenFamilyId> revokeOtherFamilies(soci::session& sql, UserId userId, TokenFamilyId kept, std::int64_t now);

class RefreshTokens {
public:
    // `signingSecret` is the service's signing secret (loadSigningSecret); the successor key is
    // derived from it. The sign-ins the store revokes go into `endedSignIns` at once. The set and the
    // clock must outlive the store.
    RefreshTokens(Database& database, const std::string& signingSecret, std::int64_t ttlSeconds,
        std::int64_t graceSeconds, EndedSignIns& endedSignIns, const Clock& clock = systemClock());

    // A refresh token handed out, with the user and the sign-in (family) it belongs to.
    struct Issued {
        UserId userId;
        TokenFamilyId familyId;
        std::string token;
    };

    // Where a sign-in came from: the client's User-Agent header as it was sent, and its address.
    struct Origin {
        std::string userAgent;
        std::string address;
    };

    // A new family for the user, with its first token. It keeps the origin's address and its User-Agent
    // cleaned and bounded (cleanUserAgent).
    Issued startFamily(UserId userId, const Origin& origin);

    // The next token of the family when `token` is current (unused, unexpired, family not
    // revoked), or when it was rotated at most graceSeconds ago and its successor is still unused
    // (the same successor again); none otherwise. Any other use of a used token revokes its family.
    // Concurrent rotations of one token all answer its one successor.
    std::optional<Issued> rotate(std::string_view token);

    // Revokes the family of `token` (signs out); unknown tokens and ended sign-ins are ignored.
    void revokeFamilyOf(std::string_view token);

    // A sign-in that goes on: its family is not revoked and holds an unused, unexpired token.
    struct SignIn {
        TokenFamilyId id;
        std::int64_t createdAt = 0;
        // When it was last given tokens: at the sign-in or its latest refresh.
        std::int64_t lastUsedAt = 0;
        // The cleaned User-Agent and the address of the sign-in; empty when it came without them.
        std::string userAgent;
        std::string address;
    };

    // The user's sign-ins that go on, the most recently used first; at most `limit`.
    std::vector<SignIn> listSignIns(UserId userId, std::size_t limit);

    // Ends the user's sign-in `signIn` (its refresh and access tokens); false when the user has no
    // such sign-in that has not ended.
    bool endSignIn(UserId userId, TokenFamilyId signIn);

    // Ends every sign-in of the user but `kept`; answers how many.
    std::size_t endOtherSignIns(UserId userId, TokenFamilyId kept);
    // Stores the user's new password hash and ends every sign-in of the user but `kept`, in one
    // transaction.
    void changePassword(UserId userId, const std::string& passwordHash, TokenFamilyId kept);

    // Deletes the tokens expired by `now` and the families left without a token (sign-ins whose last token ran
    // out, and revoked ones once their tokens have). Sign-in runs it at most once an hour.
    void pruneExpired(std::int64_t now);

private:
    static constexpr std::int64_t kPruneIntervalSeconds = 3600;

    // Ends every sign-in of the user but `kept`, after storing the new password hash when one is given, in one
    // transaction; answers how many ended.
    std::size_t endOthers(UserId userId, TokenFamilyId kept, const std::string* newPasswordHash);

    std::string successorOf(std::string_view token) const;

    Database& m_database;
    std::string m_successorKey;
    std::int64_t m_ttlSeconds;
    std::int64_t m_graceSeconds;
    EndedSignIns& m_endedSignIns;
    const Clock& m_clock;
    std::atomic<std::int64_t> m_lastPrune{0};
};

} // namespace kavrel::server
