#include "server/auth/refresh_tokens.h"

#include "server/common/crypto.h"
#include "server/common/time.h"
#include "server/db/database.h"
#include "server/db/soci.h"

#include <exception>

namespace kavrel::server {

namespace {

std::string newToken() {
    const auto bytes = randomBytes(32);
    return base64UrlEncode(bytes.data(), bytes.size());
}

void insertToken(soci::session& sql, TokenFamilyId familyId, const std::string& token, std::int64_t now,
    std::int64_t expiresAt) {
    const auto hash = sha256Hex(token);
    sql << "INSERT INTO refresh_tokens (family_id, token_hash, created_at, expires_at) "
           "VALUES (:family, :hash, :created, :expires)",
        soci::use(familyId), soci::use(hash), soci::use(now), soci::use(expiresAt);
}

void revokeFamily(soci::session& sql, TokenFamilyId familyId, std::int64_t now) {
    sql << "UPDATE token_families SET revoked_at = :now WHERE id = :family AND revoked_at IS NULL",
        soci::use(now), soci::use(familyId);
}

} // namespace

RefreshTokens::RefreshTokens(Database& database, std::int64_t ttlSeconds)
    : m_database(database), m_ttlSeconds(ttlSeconds) {}

std::string RefreshTokens::startFamily(UserId userId) {
    const auto now = nowSeconds();
    const auto token = newToken();
    auto sql = m_database.session();
    WriteTransaction transaction(*sql, m_database.backend());
    TokenFamilyId familyId;
    *sql << "INSERT INTO token_families (user_id, created_at) VALUES (:user, :now) RETURNING id",
        soci::use(userId), soci::use(now), soci::into(familyId);
    insertToken(*sql, familyId, token, now, now + m_ttlSeconds);
    transaction.commit();

    auto last = m_lastPrune.load();
    if (now - last >= kPruneIntervalSeconds && m_lastPrune.compare_exchange_strong(last, now)) {
        try {
            pruneExpired(now);
        } catch (const std::exception&) {
            m_lastPrune = last;  // the sign-in stands; the next one tries again
        }
    }
    return token;
}

void RefreshTokens::pruneExpired(std::int64_t now) {
    auto sql = m_database.session();
    WriteTransaction transaction(*sql, m_database.backend());
    *sql << "DELETE FROM refresh_tokens WHERE expires_at <= :now", soci::use(now);
    *sql << "DELETE FROM token_families WHERE NOT EXISTS "
            "(SELECT 1 FROM refresh_tokens t WHERE t.family_id = token_families.id)";
    transaction.commit();
}

std::optional<RefreshTokens::Issued> RefreshTokens::rotate(std::string_view token) {
    const auto now = nowSeconds();
    const auto hash = sha256Hex(token);
    auto sql = m_database.session();
    WriteTransaction transaction(*sql, m_database.backend());

    std::int64_t tokenId = 0;
    TokenFamilyId familyId;
    UserId userId;
    std::int64_t expiresAt = 0;
    std::optional<std::int64_t> usedAt;
    std::optional<std::int64_t> revokedAt;
    *sql << "SELECT t.id, t.family_id, f.user_id, t.expires_at, t.used_at, f.revoked_at "
            "FROM refresh_tokens t JOIN token_families f ON f.id = t.family_id WHERE t.token_hash = :hash",
        soci::use(hash), soci::into(tokenId), soci::into(familyId), soci::into(userId), soci::into(expiresAt),
        soci::into(usedAt), soci::into(revokedAt);
    if (!sql->got_data() || revokedAt)
        return std::nullopt;
    if (usedAt) {
        revokeFamily(*sql, familyId, now);
        transaction.commit();
        return std::nullopt;
    }
    if (expiresAt <= now)
        return std::nullopt;

    // The condition on used_at makes the claim atomic: a concurrent rotation of the same token
    // finds it taken and counts as reuse.
    soci::statement claim = (sql->prepare << "UPDATE refresh_tokens SET used_at = :now WHERE id = :id AND used_at IS NULL",
        soci::use(now), soci::use(tokenId));
    claim.execute(true);
    if (claim.get_affected_rows() != 1) {
        revokeFamily(*sql, familyId, now);
        transaction.commit();
        return std::nullopt;
    }
    Issued issued{userId, newToken()};
    insertToken(*sql, familyId, issued.token, now, now + m_ttlSeconds);
    transaction.commit();
    return issued;
}

void RefreshTokens::revokeFamilyOf(std::string_view token) {
    const auto now = nowSeconds();
    const auto hash = sha256Hex(token);
    auto sql = m_database.session();
    *sql << "UPDATE token_families SET revoked_at = :now "
            "WHERE revoked_at IS NULL AND id = (SELECT family_id FROM refresh_tokens WHERE token_hash = :hash)",
        soci::use(now), soci::use(hash);
}

} // namespace kavrel::server
