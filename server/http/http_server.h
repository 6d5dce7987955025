#pragma once

// The HTTP front of the service on cpp-httplib: a worker pool large enough for many
// keep-alive clients, every request handed to the router, and every failure (also httplib's
// own and unexpected exceptions) answered as JSON.

#include <cstddef>
#include <memory>
#include <string>

namespace kavrel::server {

class Router;

struct HttpSettings {
    // httplib holds one worker per open connection; 64 keep-alive clients need at least 64.
    std::size_t workerThreads = 128;
    std::size_t keepAliveMaxRequests = 100000;
    // Uploads are at most 5 MB; the multipart framing needs a little more.
    std::size_t payloadMaxBytes = 6 * 1024 * 1024;
};

class HttpServer {
public:
    // The router must outlive the server.
    HttpServer(const Router& router, HttpSettings settings);
    ~HttpServer();

    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and starts listening on host:port (port 0 picks a free port); answers the bound
    // port. Throws std::runtime_error when the address cannot be bound.
    int bind(const std::string& host, int port);
    // Accepts connections until stop(); call after bind().
    void run();
    void stop();
    bool isRunning() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace kavrel::server
