#include "server/uploads/orphaned_uploads.h"

#include "server/db/database.h"
#include "server/db/soci.h"
#include "server/uploads/image_uploads.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kavrel::server {

namespace {

struct UploadRecords {
    ImageKind kind;
    // The table that records the uploads of this kind; a fixed name, never input.
    const char* table;
};

constexpr UploadRecords kSweptUploads[] = {
    {ImageKind::Cover, "cover_uploads"},
    {ImageKind::Avatar, "avatar_uploads"},
};

// True of a record whose image no profile shows and no title or submission names as its cover,
// and which nobody looked at since the cutoff. The sweep's DELETE repeats it, so that on
// PostgreSQL a write that marked the record in the meantime keeps it.
constexpr const char* kUnnamedSince =
    " AND checked_at <= :cutoff"
    " AND NOT EXISTS (SELECT 1 FROM users WHERE avatar_url = :shown)"
    " AND NOT EXISTS (SELECT 1 FROM media_titles WHERE cover_url = :title)"
    " AND NOT EXISTS (SELECT 1 FROM submissions WHERE cover_url = :submitted)";

// The paths of up to `batch` records of `table` last looked at no later than `cutoff`, longest ago first.
std::vector<std::string> sweepCandidates(soci::session& sql, const std::string& table, std::int64_t cutoff,
    std::size_t batch) {
    std::vector<std::string> paths;
    std::string path;
    const auto limit = static_cast<std::int64_t>(batch);
    soci::statement statement = (sql.prepare
            << "SELECT path FROM " + table + " WHERE checked_at <= :cutoff ORDER BY checked_at, path LIMIT :batch",
        soci::use(cutoff), soci::use(limit), soci::into(path));
    statement.execute();
    while (statement.fetch())
        paths.push_back(path);
    return paths;
}

} // namespace

SweepRound OrphanedUploads::sweep() {
    const auto now = m_clock.nowSeconds();
    const auto cutoff = now - m_limits.orphanedUploadSeconds;
    SweepRound round;
    for (const auto& records : kSweptUploads) {
        const std::string table = records.table;
        std::vector<std::string> removed;
        {
            auto sql = m_database.session();
            WriteTransaction transaction(*sql, m_database.backend());
            for (const auto& path : sweepCandidates(*sql, table, cutoff, m_limits.orphanSweepBatch)) {
                soci::statement deletion = (sql->prepare
                        << "DELETE FROM " + table + " WHERE path = :path" + kUnnamedSince,
                    soci::use(path), soci::use(cutoff), soci::use(path), soci::use(path), soci::use(path));
                deletion.execute(true);
                if (deletion.get_affected_rows() > 0) {
                    removed.push_back(path);
                    continue;
                }
                *sql << "UPDATE " + table + " SET checked_at = :now WHERE path = :path AND checked_at <= :cutoff",
                    soci::use(now), soci::use(path), soci::use(cutoff);
                ++round.kept;
            }
            transaction.commit();
        }
        // The files go once their records are gone for good: a failed commit leaves both.
        for (const auto& path : removed)
            removeStoredImage(m_uploadsDir, path, records.kind);
        round.removed += removed.size();
    }
    return round;
}

} // namespace kavrel::server
