#pragma once

// The whole service in one object: database, areas, routes and the HTTP server. The
// executable, the tests and the benchmark all start it this way.

#include "server/common/service_limits.h"
#include "server/common/time.h"
#include "server/http/http_server.h"
#include "server/import/import_settings.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace kavrel::server {

class AccessTokens;
class Database;
class Router;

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

class Service {
public:
    // Opens and migrates the database and loads the signing key. Throws std::runtime_error
    // with the reason when that fails.
    explicit Service(const ServiceConfig& config);
    ~Service();

    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Binds host:port (0 picks a free port) and answers the bound port.
    int bind(const std::string& host, int port);
    // Serves until stop(); call after bind(). Meanwhile a thread of its own sweeps away uploaded
    // images that nothing shows (OrphanedUploads), at once and then every hour.
    void run();
    // Stops accepting and makes run() return once requests in flight are answered (within the
    // grace time). Safe from any thread, also before run() has started; does not wait.
    void stop();

    // Binds 127.0.0.1 on a free port, serves on a thread of its own and answers the port once
    // connections are accepted. The destructor stops it.
    int startInBackground();

    Database& database();
    const AccessTokens& accessTokens() const;
    // The table of routes the service answers.
    const Router& router() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace kavrel::server
