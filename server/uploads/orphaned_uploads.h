#pragma once

// The sweep of uploaded images that nothing shows: a cover (cover_uploads) that no title, submission
// or profile names, and an avatar (avatar_uploads) of the same kind, once it is
// ServiceLimits::orphanedUploadSeconds old. Each round looks at a bounded number of records, those
// looked at longest ago first; a record still named is looked at again a period later, so the work
// of a round never grows with the number of images.

#include "server/common/service_limits.h"
#include "server/common/time.h"

#include <cstddef>
#include <filesystem>
#include <utility>

namespace kavrel::server {

class Database;

// What one round did.
struct SweepRound {
    std::size_t removed = 0;
    // Records found still named and left for a later round.
    std::size_t kept = 0;
};

class OrphanedUploads {
public:
    // The database and clock must outlive this.
    OrphanedUploads(Database& database, std::filesystem::path uploadsDir, const ServiceLimits& limits,
        const Clock& clock)
        : m_database(database), m_uploadsDir(std::move(uploadsDir)), m_limits(limits), m_clock(clock) {}

    // Looks at up to orphanSweepBatch covers and as many avatars whose record was last looked at
    // orphanedUploadSeconds ago or longer, removes the record and file of each that nothing names,
    // and marks the others as looked at now. Several instances may sweep at once: a record goes
    // once, and only the instance that removed it removes the file. Called from any thread.
    SweepRound sweep();

private:
    Database& m_database;
    std::filesystem::path m_uploadsDir;
    ServiceLimits m_limits;
    const Clock& m_clock;
};

} // namespace kavrel::server
