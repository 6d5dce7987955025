#include "server/auth/ended_sign_ins.h"

#include "server/common/log.h"
#include "server/common/time.h"
#include "server/db/database.h"
#include "server/db/soci.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace kavrel::server {

EndedSignIns::EndedSignIns(
    Database& database, std::int64_t accessTokenTtlSeconds, const Clock& clock, std::size_t capacity)
    : m_database(database), m_ttlSeconds(accessTokenTtlSeconds), m_clock(clock), m_capacity(std::max<std::size_t>(capacity, 1)) {}

bool EndedSignIns::contains(TokenFamilyId signIn) const {
    std::shared_lock reading(m_mutex);
    return m_endedAt.contains(signIn);
}

void EndedSignIns::add(std::span<const TokenFamilyId> signIns, std::int64_t endedAt) {
    if (signIns.empty())
        return;
    std::unique_lock writing(m_mutex);
    for (const auto signIn : signIns)
        m_endedAt.try_emplace(signIn, endedAt);
    if (m_endedAt.size() > m_capacity)
        forgetOutdated(m_clock.nowSeconds());
}

void EndedSignIns::add(TokenFamilyId signIn, std::int64_t endedAt) {
    add(std::span<const TokenFamilyId>(&signIn, 1), endedAt);
}

void EndedSignIns::refresh() {
    std::lock_guard readingOne(m_readMutex);
    const auto now = m_clock.nowSeconds();
    // Nothing older than one lifetime (and the overlap) matters, however long the last read is ago.
    auto since = now - m_ttlSeconds - kOverlapSeconds;
    if (m_lastReadAt)
        since = std::max(since, *m_lastReadAt - kOverlapSeconds);

    std::vector<std::pair<TokenFamilyId, std::int64_t>> ended;
    {
        auto sql = m_database.session();
        TokenFamilyId signIn;
        std::int64_t endedAt = 0;
        soci::statement statement = (sql->prepare << "SELECT id, revoked_at FROM token_families WHERE revoked_at >= :since",
            soci::use(since), soci::into(signIn), soci::into(endedAt));
        statement.execute();
        while (statement.fetch())
            ended.emplace_back(signIn, endedAt);
    }
    m_lastReadAt = now;

    std::unique_lock writing(m_mutex);
    for (const auto& [signIn, endedAt] : ended)
        m_endedAt.try_emplace(signIn, endedAt);
    forgetOutdated(now);
}

std::size_t EndedSignIns::size() const {
    std::shared_lock reading(m_mutex);
    return m_endedAt.size();
}

void EndedSignIns::forgetOutdated(std::int64_t now) {
    // Every access token of a sign-in that ended longer than a lifetime ago has expired: tokens are
    // issued before their sign-in ends, or within the overlap when a refresh races the revocation.
    std::erase_if(m_endedAt, [&](const auto& entry) { return entry.second + m_ttlSeconds + kOverlapSeconds <= now; });
    if (m_endedAt.size() <= m_capacity)
        return;

    // Over capacity: the sign-ins that ended first make room, down to nine tenths so that this stays rare.
    const auto kept = m_capacity - m_capacity / 10;
    std::vector<std::int64_t> times;
    times.reserve(m_endedAt.size());
    for (const auto& entry : m_endedAt)
        times.push_back(entry.second);
    const auto cut = times.begin() + static_cast<std::ptrdiff_t>(times.size() - kept);
    std::nth_element(times.begin(), cut, times.end());
    const auto firstKept = *cut;
    // Entries that ended at firstKept itself stay, unless they alone are too many.
    std::erase_if(m_endedAt, [&](const auto& entry) { return entry.second < firstKept; });
    if (m_endedAt.size() > m_capacity)
        std::erase_if(m_endedAt, [&](const auto& entry) { return entry.second == firstKept; });
    logLine("warning: more ended sign-ins than " + std::to_string(m_capacity)
        + "; the access tokens of the earliest stay usable until they expire");
}

} // namespace kavrel::server
