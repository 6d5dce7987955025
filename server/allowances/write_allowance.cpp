/*
 * Counts an account's writes of one kind in a database row and refuses further ones once the
 * window is used up. A constant table ties each kind to its stored name, its limit, its window and
 * its refusal text. A call creates the row if needed, reads it under a lock, restarts an expired
 * window, and then either refuses or stores the raised count. This happens in one write
 * transaction, so two concurrent calls cannot both take the last free write.
 */
#include "server/allowances/write_allowance.h"

#include "server/db/database.h"
#include "server/db/soci.h"

#include <stdexcept>
#include <string>

namespace kavrel::server {

namespace {

constexpr std::int64_t kHourSeconds = 3600;
constexpr std::int64_t kDaySeconds = 24 * kHourSeconds;

struct WriteKindRules {
    WriteKind kind;
    // The kind as write_allowances stores it.
    const char* name;
    // A pointer to member, so the table can be constant while the number itself comes from the
    // limits the service was configured with.
    int ServiceLimits::*writes;
    std::int64_t windowSeconds;
    const char* refusalText;
};

constexpr WriteKindRules kWriteKindRules[] = {
    {WriteKind::Upload, "UPLOAD", &ServiceLimits::uploadsPerHour, kHourSeconds, kTextUploadsPerHour},
    {WriteKind::GroupCreation, "GROUP", &ServiceLimits::groupsPerDay, kDaySeconds, kTextGroupsPerDay},
    {WriteKind::GroupPost, "GROUP_POST", &ServiceLimits::groupPostsPerHour, kHourSeconds, kTextGroupPostsPerHour},
    {WriteKind::FriendRequest, "FRIEND_REQUEST", &ServiceLimits::friendRequestsPerDay, kDaySeconds,
        kTextFriendRequestsPerDay},
    {WriteKind::Thanks, "THANKS", &ServiceLimits::thanksPerDay, kDaySeconds, kTextThanksPerDay},
    {WriteKind::LibraryWrite, "LIBRARY", &ServiceLimits::libraryWritesPerHour, kHourSeconds, kTextLibraryWritesPerHour},
};

// A new WriteKind needs a row in the table; without one, each call for it ends in this exception.
const WriteKindRules& rulesOfWrite(WriteKind kind) {
    for (const auto& rules : kWriteKindRules)
        if (rules.kind == kind)
            return rules;
    throw std::logic_error("a write kind without rules");
}

} // namespace

WriteLimit writeLimitOf(const ServiceLimits& limits, WriteKind kind) {
    const auto& rules = rulesOfWrite(kind);
    return {limits.*rules.writes, rules.windowSeconds, rules.refusalText};
}

std::optional<ApiError> WriteAllowance::take(UserId userId, WriteKind kind) {
    const auto limit = writeLimitOf(m_limits, kind);
    const std::string name = rulesOfWrite(kind).name;
    const auto now = m_clock.nowSeconds();
    auto sql = m_database.session();
    // The insert comes first because the read below can lock only a row that exists. For a known
    // user and kind it changes nothing.
    WriteTransaction transaction(*sql, m_database.backend());
    *sql << "INSERT INTO write_allowances (user_id, kind, writes, window_start) VALUES (:user, :kind, 0, :now) "
            "ON CONFLICT (user_id, kind) DO NOTHING",
        soci::use(userId), soci::use(name), soci::use(now);
    // On PostgreSQL the row is held until the transaction ends, so that concurrent writes of the
    // user take turns; SQLite's write transaction already does.
    const std::string lock = m_database.backend() == Backend::Postgresql ? " FOR UPDATE" : "";
    int writes = 0;
    std::int64_t windowStart = 0;
    *sql << "SELECT writes, window_start FROM write_allowances WHERE user_id = :user AND kind = :kind" + lock,
        soci::use(userId), soci::use(name), soci::into(writes), soci::into(windowStart);
    // An hour window begun at 1000 has run out at 4600, as 1000 <= 4600 - 3600, but not yet at
    // 4599.
    if (windowStart <= now - limit.windowSeconds) {
        writes = 0;
        windowStart = now;
    }
    // With a limit of 2, stored counts of 0 and 1 pass and 2 is refused. The return skips the
    // update and the commit, so refused tries neither count nor prolong the window.
    if (writes >= limit.writes)
        return ApiError::tooManyRequests(limit.refusalText);
    const int counted = writes + 1;
    *sql
        << "UPDATE write_allowances SET writes = :writes, window_start = :start WHERE user_id = :user AND kind = :kind",
        soci::use(counted), soci::use(windowStart), soci::use(userId), soci::use(name);
    transaction.commit();
    return std::nullopt;
}

} // namespace kavrel::server
