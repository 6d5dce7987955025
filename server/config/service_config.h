#pragma once

// What a service is started with: its data, database, limits and clock.

#include "server/common/service_limits.h"
#include "server/common/time.h"
#include "server/http/http_server.h"
#include "server/import/import_settings.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace kavrel::server {

struct ServiceConfig {
    // Holds kavrel.db (SQLite), token-secret, releases/ and uploads/. Created when missing.
    std::filesystem::path dataDir;
    // A PostgreSQL URL; empty for SQLite in dataDir.
    std::string databaseUrl;
    std::int64_t accessTokenTtlSeconds = 900;
    // How often the instance reads the sign-ins that other instances ended, whose access tokens it
    // then refuses too.
    std::chrono::milliseconds endedSignInsReadInterval{1000};
    std::int64_t refreshTokenTtlSeconds = 30 * 24 * 3600;
    std::size_t databaseSessions = 16;
    // Limits, pools and TLS of the HTTP layer.
    HttpSettings http;
    // Sign-in delays, refresh grace, the allowances of comments, submissions and other writes, and the
    // sweep of uploaded images that nothing shows.
    ServiceLimits limits;
    // The outside catalogues, translator and cover hosts of the import tool.
    ImportSettings import;
    // The tz database zone whose wall clock gives the release times of airing titles.
    std::string timeZone = "Europe/Berlin";
    // The clock of the rules that depend on elapsed time; must outlive the service. Tests pass a
    // fake one.
    const Clock* clock = &systemClock();
};

} // namespace kavrel::server
