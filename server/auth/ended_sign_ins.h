#pragma once

// The sign-ins that have ended while access tokens issued for them may still be unexpired: signed
// out, revoked because a used refresh token came back, or ended by a password change. The auth guard
// refuses the access tokens of these sign-ins, so that ending a sign-in ends its access at once and
// not only when its last access token runs out.
//
// Every instance keeps its own set in memory and checks it without the database. The sign-ins this
// instance ends are added at once; those other instances end are read from token_families.revoked_at
// about once a second (refresh; ServiceConfig::endedSignInsReadInterval). A sign-in stays in the set
// for one access-token lifetime after it ended, after which every token issued for it has expired
// anyway. The set never holds more than its capacity: past it, the sign-ins that ended first make
// room, as their tokens are the nearest to expiry.

#include "server/common/ids.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <unordered_map>

namespace kavrel::server {

class Clock;
class Database;

class EndedSignIns {
public:
    static constexpr std::size_t kDefaultCapacity = 200'000;

    // The database and the clock must outlive the set. The clock is the one that stamps revoked_at.
    EndedSignIns(Database& database, std::int64_t accessTokenTtlSeconds, const Clock& clock,
        std::size_t capacity = kDefaultCapacity);

    // Whether the sign-in is known to have ended. Called from any thread; no database work.
    bool contains(TokenFamilyId signIn) const;

    // Sign-ins this instance has ended at `endedAt`, once the change is committed.
    void add(std::span<const TokenFamilyId> signIns, std::int64_t endedAt);
    void add(TokenFamilyId signIn, std::int64_t endedAt);

    // Reads the sign-ins that ended since the last read (the first read: within one access-token
    // lifetime) in one query and forgets the ones that no longer matter. Throws when the database
    // fails; the next call then reads from where the last successful one did.
    void refresh();

    std::size_t size() const;

    // A revocation is stamped before its transaction commits, and an instance's clock may run a
    // little behind another's: each read looks this far back before the previous one, and a sign-in
    // stays this much longer than a lifetime.
    static constexpr std::int64_t kOverlapSeconds = 15;

private:
    // Called with m_mutex held for writing.
    void forgetOutdated(std::int64_t now);

    Database& m_database;
    std::int64_t m_ttlSeconds;
    const Clock& m_clock;
    std::size_t m_capacity;

    mutable std::shared_mutex m_mutex;
    std::unordered_map<TokenFamilyId, std::int64_t> m_endedAt;

    std::mutex m_readMutex;
    // When the last successful read began; none before the first.
    std::optional<std::int64_t> m_lastReadAt;
};

} // namespace kavrel::server
