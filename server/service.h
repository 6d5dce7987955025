#pragma once

// The whole service in one object: database, areas, routes and the HTTP server. The
// executable, the tests and the benchmark all start it this way.

#include "server/config/service_config.h"

#include <memory>
#include <string>

namespace kavrel::server {

class AccessTokens;
class Database;
class Router;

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
