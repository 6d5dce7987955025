#pragma once

// The uploads each account may start per hour (ServiceLimits::uploadsPerHour), counted in the
// database so that every instance on it shares one allowance.

#include "server/common/ids.h"
#include "server/common/service_limits.h"
#include "server/common/time.h"

namespace kavrel::server {

class Database;

class UploadAllowance {
public:
    // The clock must outlive the allowance.
    UploadAllowance(Database& database, const ServiceLimits& limits, const Clock& clock)
        : m_database(database), m_limits(limits), m_clock(clock) {}

    // Counts one upload of the user now and says yes; says no, counting nothing, when the user's
    // hour is used up. The hour starts with the first upload after the last one ran out.
    bool take(UserId userId);

private:
    Database& m_database;
    ServiceLimits m_limits;
    const Clock& m_clock;
};

} // namespace kavrel::server
