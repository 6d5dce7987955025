#include "server/uploads/upload_allowance.h"

#include "server/db/database.h"
#include "server/db/soci.h"

#include <string>


namespace kavrel::server {

namespace {

// One row per user who uploaded: the count in a window that starts with its first upload.
constexpr std::int64_t kWindowSeconds = 3600;

} // namespace

bool UploadAllowance::take(UserId userId) {
    const auto now = m_clock.nowSeconds();
    auto sql = m_database.session();
    WriteTransaction transaction(*sql, m_database.backend());
    *sql << "INSERT INTO upload_allowances (user_id, uploads, window_start) VALUES (:user, 0, :now) "
            "ON CONFLICT (user_id) DO NOTHING",
        soci::use(userId), soci::use(now);
    // On PostgreSQL the row is held until the transaction ends, so that concurrent uploads of the
    // user take turns; SQLite's write transaction already does.
    const std::string lock = m_database.backend() == Backend::Postgresql ? " FOR UPDATE" : "";
    int uploads = 0;
    std::int64_t windowStart = 0;
    *sql << "SELECT uploads, window_start FROM upload_allowances WHERE user_id = :user" + lock, soci::use(userId),
        soci::into(uploads), soci::into(windowStart);
    if (windowStart <= now - kWindowSeconds) {
        uploads = 0;
        windowStart = now;
    }
    if (uploads >= m_limits.uploadsPerHour)
        return false;
    const int counted = uploads + 1;
    *sql << "UPDATE upload_allowances SET uploads = :uploads, window_start = :start WHERE user_id = :user",
        soci::use(counted), soci::use(windowStart), soci::use(userId);
    transaction.commit();
    return true;
}

} // namespace kavrel::server
