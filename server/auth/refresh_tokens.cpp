/*
 * Issues, rotates and revokes refresh tokens in the tables token_families and refresh_tokens. A
 * sign-in inserts a family with a random first token; each refresh finds the presented token by
 * its hash, claims it and inserts its successor, so a family is a chain of token rows with the
 * revocation kept on the family row. The revoking paths share one order: change the database,
 * close the session, then add the ended families to m_endedSignIns, so that the set hears only of
 * revocations already stored.
 */
#include "server/auth/refresh_tokens.h"

#include "server/auth/ended_sign_ins.h"
#include "server/auth/sign_in_device.h"
#include "server/auth/signing_secret.h"
#include "server/common/crypto.h"
#include "server/common/log.h"
#include "server/db/database.h"
#include "server/db/soci.h"

#include <exception>

namespace kavrel::server {

namespace {

// Ties the derived key to this one use of the signing secret. Changing the text changes every
// successor, so a retry across the change would no longer match its stored hash and would revoke
// the family.
constexpr std::string_view kSuccessorKeyPurpose = "refresh-token successor";

std::string newToken() {
    const auto bytes = randomBytes(32);
    return base64UrlEncode(bytes.data(), bytes.size());
}

// Each token gets a full lifetime of its own: with a lifetime of 1000, a sign-in at 0 that is
// refreshed at 900 yields a successor that runs until 1900.
void insertToken(soci::session& sql, TokenFamilyId familyId, const std::string& hash, std::int64_t now,
    std::int64_t expiresAt) {
    sql << "INSERT INTO refresh_tokens (family_id, token_hash, created_at, expires_at) "
           "VALUES (:family, :hash, :created, :expires)",
        soci::use(familyId), soci::use(hash), soci::use(now), soci::use(expiresAt);
}

void revokeFamily(soci::session& sql, TokenFamilyId familyId, std::int64_t now) {
    sql << "UPDATE token_families SET revoked_at = :now WHERE id = :family AND revoked_at IS NULL",
        soci::use(now), soci::use(familyId);
}

// One token joined with its family. The claim in rotate() sets usedAt and successorHash together,
// while userId and revokedAt come from the family row and hold for all its tokens.
struct TokenRow {
    std::int64_t id = 0;
    TokenFamilyId familyId;
    UserId userId;
    std::int64_t expiresAt = 0;
    std::optional<std::int64_t> usedAt;
    std::optional<std::string> successorHash;
    std::optional<std::int64_t> revokedAt;
};

std::optional<TokenRow> findToken(soci::session& sql, const std::string& hash) {
    TokenRow row;
    sql << "SELECT t.id, t.family_id, f.user_id, t.expires_at, t.used_at, t.successor_hash, f.revoked_at "
           "FROM refresh_tokens t JOIN token_families f ON f.id = t.family_id WHERE t.token_hash = :hash",
        soci::use(hash), soci::into(row.id), soci::into(row.familyId), soci::into(row.userId),
        soci::into(row.expiresAt), soci::into(row.usedAt), soci::into(row.successorHash), soci::into(row.revokedAt);
    if (!sql.got_data())
        return std::nullopt;
    return row;
}

// Whether a used token presented again is a retry of its rotation: within the grace time, its
// stored successor is the one derived from it, and nobody has rotated that successor since.
bool isRetry(soci::session& sql, const TokenRow& row, const std::string& successorHash, std::int64_t now,
    std::int64_t graceSeconds) {
    // Exactly graceSeconds still counts: with a grace of 30, a token used at 100 may be retried at
    // 130 but not at 131. An absent stored successor compares unequal to any string and so fails
    // too.
    if (!row.usedAt || now - *row.usedAt > graceSeconds || row.successorHash != successorHash)
        return false;
    int unused = 0;
    // An expired or pruned successor gives 0 as well, so the old token then counts as reused even
    // within the grace time.
    sql << "SELECT COUNT(*) FROM refresh_tokens WHERE token_hash = :hash AND family_id = :family "
           "AND used_at IS NULL AND expires_at > :now",
        soci::use(successorHash), soci::use(row.familyId), soci::use(now), soci::into(unused);
    return unused == 1;
}

} // namespace

std::vector<TokenFamilyId> revokeOtherFamilies(soci::session& sql, UserId userId, TokenFamilyId kept, std::int64_t now) {
    TokenFamilyId familyId;
    // The statement keeps a reference to familyId, which each fetch() overwrites with the next id,
    // so the loop copies it out. RETURNING yields just the rows this update changed, so families
    // revoked earlier are not reported again.
    soci::statement statement = (sql.prepare << "UPDATE token_families SET revoked_at = :now "
                                                "WHERE user_id = :user AND id <> :kept AND revoked_at IS NULL RETURNING id",
        soci::use(now), soci::use(userId), soci::use(kept), soci::into(familyId));
    statement.execute();
    std::vector<TokenFamilyId> revoked;
    while (statement.fetch())
        revoked.push_back(familyId);
    return revoked;
}

RefreshTokens::RefreshTokens(Database& database, const std::string& signingSecret, std::int64_t ttlSeconds,
    std::int64_t graceSeconds, EndedSignIns& endedSignIns, const Clock& clock)
    : m_database(database)
    , m_successorKey(deriveKey(signingSecret, kSuccessorKeyPurpose))
    , m_ttlSeconds(ttlSeconds)
    , m_graceSeconds(graceSeconds)
    , m_endedSignIns(endedSignIns)
    , m_clock(clock) {}

std::string RefreshTokens::successorOf(std::string_view token) const {
    return base64UrlEncode(hmacSha256(m_successorKey, token));
}

RefreshTokens::Issued RefreshTokens::startFamily(UserId userId, const Origin& origin) {
    const auto now = m_clock.nowSeconds();
    const auto token = newToken();
    const auto userAgent = cleanUserAgent(origin.userAgent);
    auto sql = m_database.session();
    WriteTransaction transaction(*sql, m_database.backend());
    TokenFamilyId familyId;
    *sql << "INSERT INTO token_families (user_id, created_at, user_agent, address) "
            "VALUES (:user, :now, :agent, :address) RETURNING id",
        soci::use(userId), soci::use(now), soci::use(userAgent), soci::use(origin.address), soci::into(familyId);
    insertToken(*sql, familyId, sha256Hex(token), now, now + m_ttlSeconds);
    transaction.commit();

    // m_lastPrune starts at 0, so the first sign-in of a process normally prunes; a pruning at
    // 7200 then puts off the next until 10800. The exchange lets one of several simultaneous
    // sign-ins through and on success leaves `last` at the old time, which the handler below puts
    // back.
    auto last = m_lastPrune.load();
    if (now - last >= kPruneIntervalSeconds && m_lastPrune.compare_exchange_strong(last, now)) {
        try {
            pruneExpired(now);
        } catch (const std::exception& error) {
            m_lastPrune = last;  // the sign-in stands; the next one tries again
            logLine("warning: pruning refresh tokens failed: " + escapeForLog(error.what()));
        }
    }
    return Issued{userId, familyId, token};
}

// Tokens go first, since the second delete looks for families that have none left. A used token
// stays until its own expiry, which is how long rotate() can recognise its return; afterwards it
// is simply unknown and revokes nothing.
void RefreshTokens::pruneExpired(std::int64_t now) {
    auto sql = m_database.session();
    WriteTransaction transaction(*sql, m_database.backend());
    *sql << "DELETE FROM refresh_tokens WHERE expires_at <= :now", soci::use(now);
    *sql << "DELETE FROM token_families WHERE NOT EXISTS "
            "(SELECT 1 FROM refresh_tokens t WHERE t.family_id = token_families.id)";
    transaction.commit();
}

std::optional<RefreshTokens::Issued> RefreshTokens::rotate(std::string_view token) {
    const auto now = m_clock.nowSeconds();
    const auto hash = sha256Hex(token);
    const auto successor = successorOf(token);
    const auto successorHash = sha256Hex(successor);
    TokenRow revoked;
    {
        auto sql = m_database.session();
        WriteTransaction transaction(*sql, m_database.backend());
        auto row = findToken(*sql, hash);
        if (!row || row->revokedAt)
            return std::nullopt;
        if (!row->usedAt) {
            // Expiry counts for unused tokens alone: an expired one is refused without ending its
            // family, while a used one goes on to the retry check below whatever its age.
            if (row->expiresAt <= now)
                return std::nullopt;
            // The condition on used_at makes the claim atomic: of concurrent rotations one claims the
            // token; the others find it used by then and are answered as retries.
            soci::statement claim = (sql->prepare << "UPDATE refresh_tokens SET used_at = :now, "
                                                     "successor_hash = :successor WHERE id = :id AND used_at IS NULL",
                soci::use(now), soci::use(successorHash), soci::use(row->id));
            claim.execute(true);
            if (claim.get_affected_rows() == 1) {
                // Claim and successor are stored in one transaction, so a failed insert does not
                // leave the token used up with no successor to follow.
                insertToken(*sql, row->familyId, successorHash, now, now + m_ttlSeconds);
                transaction.commit();
                return Issued{row->userId, row->familyId, successor};
            }
            // The row read before the claim still has no usedAt, so isRetry() would reject it and
            // the family would be revoked. Reading again picks up the winner's used_at and
            // successor_hash, or a revocation made meanwhile.
            row = findToken(*sql, hash);
            if (!row || row->revokedAt)
                return std::nullopt;
        }
        if (isRetry(*sql, *row, successorHash, now, m_graceSeconds))
            return Issued{row->userId, row->familyId, successor};
        revokeFamily(*sql, row->familyId, now);
        transaction.commit();
        revoked = *row;
    }
    m_endedSignIns.add(revoked.familyId, now);
    logLine("refresh: a used token came back; family " + revoked.familyId.text() + " of user "
        + revoked.userId.text() + " revoked");
    return std::nullopt;
}

// Neither used_at nor expires_at is looked at, so an older token of the family signs out too, as
// long as its row has not been pruned.
void RefreshTokens::revokeFamilyOf(std::string_view token) {
    const auto now = m_clock.nowSeconds();
    const auto hash = sha256Hex(token);
    std::optional<TokenFamilyId> revoked;
    {
        auto sql = m_database.session();
        *sql << "UPDATE token_families SET revoked_at = :now WHERE revoked_at IS NULL "
                "AND id = (SELECT family_id FROM refresh_tokens WHERE token_hash = :hash) RETURNING id",
            soci::use(now), soci::use(hash), soci::into(revoked);
    }
    if (revoked)
        m_endedSignIns.add(*revoked, now);
}

std::vector<RefreshTokens::SignIn> RefreshTokens::listSignIns(UserId userId, std::size_t limit) {
    const auto now = m_clock.nowSeconds();
    const auto rows = static_cast<std::int64_t>(limit);
    SignIn signIn;
    auto sql = m_database.session();
    // A family passes HAVING when at least one of its tokens is unused and unexpired: flags of 0,
    // 0 and 1 give a maximum of 1. Every refresh adds a token, so the newest created_at is the
    // last use.
    soci::statement statement = (sql->prepare << "SELECT f.id, f.created_at, MAX(t.created_at), f.user_agent, f.address "
                                                 "FROM token_families f "
                                                 "JOIN refresh_tokens t ON t.family_id = f.id "
                                                 "WHERE f.user_id = :user AND f.revoked_at IS NULL "
                                                 "GROUP BY f.id, f.created_at, f.user_agent, f.address "
                                                 "HAVING MAX(CASE WHEN t.used_at IS NULL AND t.expires_at > :now "
                                                 "THEN 1 ELSE 0 END) = 1 "
                                                 "ORDER BY MAX(t.created_at) DESC, f.id DESC LIMIT :limit",
        soci::use(userId), soci::use(now), soci::use(rows), soci::into(signIn.id), soci::into(signIn.createdAt),
        soci::into(signIn.lastUsedAt), soci::into(signIn.userAgent), soci::into(signIn.address));
    statement.execute();
    std::vector<SignIn> signIns;
    while (statement.fetch())
        signIns.push_back(signIn);
    return signIns;
}

bool RefreshTokens::endSignIn(UserId userId, TokenFamilyId signIn) {
    const auto now = m_clock.nowSeconds();
    std::optional<TokenFamilyId> ended;
    {
        auto sql = m_database.session();
        *sql << "UPDATE token_families SET revoked_at = :now WHERE id = :id AND user_id = :user "
                "AND revoked_at IS NULL RETURNING id",
            soci::use(now), soci::use(signIn), soci::use(userId), soci::into(ended);
    }
    if (!ended)
        return false;
    m_endedSignIns.add(*ended, now);
    return true;
}

std::size_t RefreshTokens::endOtherSignIns(UserId userId, TokenFamilyId kept) {
    return endOthers(userId, kept, nullptr);
}

void RefreshTokens::changePassword(UserId userId, const std::string& passwordHash, TokenFamilyId kept) {
    endOthers(userId, kept, &passwordHash);
}

// A null newPasswordHash leaves the password alone; otherwise hash and revocations are committed
// together, so neither is stored without the other. The count includes families whose tokens have
// expired but are not pruned yet, so it can exceed what listSignIns() shows.
std::size_t RefreshTokens::endOthers(UserId userId, TokenFamilyId kept, const std::string* newPasswordHash) {
    const auto now = m_clock.nowSeconds();
    std::vector<TokenFamilyId> ended;
    {
        auto sql = m_database.session();
        WriteTransaction transaction(*sql, m_database.backend());
        if (newPasswordHash)
            *sql << "UPDATE users SET password_hash = :hash WHERE id = :id", soci::use(*newPasswordHash),
                soci::use(userId);
        ended = revokeOtherFamilies(*sql, userId, kept, now);
        transaction.commit();
    }
    m_endedSignIns.add(ended, now);
    return ended.size();
}

} // namespace kavrel::server
