#pragma once

// The HTTP front of the service, event-driven on Boost.Beast: a few I/O threads hold every
// open connection, read requests within hard limits and write the answers; the handlers run on
// bounded worker pools (one for ordinary requests, a small one for password checks). A slow or
// hostile client costs a socket and a few kilobytes, never a thread. Every refusal of this
// layer is JSON with a German message, or the connection is closed.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace kavrel::server {

class Router;

struct HttpSettings {
    // Threads that read and write connections; handlers never run on them.
    std::size_t ioThreads = 1;
    // Threads that run handlers (database work), and how many requests may wait for one before
    // the answer is 503.
    std::size_t workerThreads = 4;
    std::size_t workerQueue = 512;
    // The same for routes that check a password (Argon2id: much memory and time each), that decode
    // uploaded images, and that call outside hosts.
    std::size_t passwordThreads = 1;
    // Password checks wait in lanes that take turns: one per client address group, and apart from them one per
    // account for devices that show its device token. passwordQueue bounds the waiting checks of each of these
    // two classes, passwordLaneQueue those of one lane.
    std::size_t passwordQueue = 16;
    std::size_t passwordLaneQueue = 2;
    std::size_t imageThreads = 1;
    std::size_t imageQueue = 8;
    std::size_t outsideCallThreads = 2;
    std::size_t outsideCallQueue = 16;

    // A request body, however it is framed; uploads are at most 5 MB plus the multipart framing.
    std::size_t maxBodyBytes = 6 * 1024 * 1024;
    // All bodies being received at one time, and those of one address (an IPv6 /64): a body that would pass
    // either is refused with 503. A body is granted memory as its bytes arrive, not as its length is declared.
    std::size_t bodyMemoryBytes = 128 * 1024 * 1024;
    std::size_t bodyMemoryPerAddressBytes = 24 * 1024 * 1024;
    // Answers written but not yet read by their clients, in all and of one address: an answer that would pass
    // either is replaced by a 503 and the connection closed. Answers of at most 16 KB always go.
    std::size_t answerMemoryBytes = 128 * 1024 * 1024;
    std::size_t answerMemoryPerAddressBytes = 8 * 1024 * 1024;
    // The request line and header fields together (at most 60 KB), and the number of fields.
    std::size_t maxHeaderBytes = 16 * 1024;
    std::size_t maxHeaderFields = 100;

    // From the first byte of a request to its last.
    int requestTimeoutSeconds = 60;
    // How long a connection may wait for its next request.
    int idleTimeoutSeconds = 30;
    std::size_t keepAliveMaxRequests = 100000;

    // Open connections in all and from one address (not applied behind a trusted proxy, where
    // every connection comes from the proxy). Connections above the limits get 503 and are closed.
    std::size_t maxConnections = 20000;
    std::size_t maxConnectionsPerAddress = 256;
    int listenBacklog = 1024;
    // After stop(): how long requests in flight may take to finish.
    int shutdownGraceSeconds = 5;

    // The client's address is the last one in X-Forwarded-For (a reverse proxy in front).
    bool trustProxy = false;

    // PEM files; TLS is on when both are set.
    std::filesystem::path tlsCertificate;
    std::filesystem::path tlsKey;
};

class HttpServer {
public:
    // The router must outlive the server. Throws std::runtime_error when the TLS files cannot be
    // loaded.
    HttpServer(const Router& router, HttpSettings settings);
    ~HttpServer();

    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and starts listening on host:port (port 0 picks a free port); answers the bound
    // port. Throws std::runtime_error when the address cannot be bound.
    int bind(const std::string& host, int port);
    // Serves until stop(); call after bind(), once.
    void run();
    // Stops accepting at once, closes idle connections, lets requests in flight finish within
    // the grace time and then ends run(). Safe from any thread, also before run() has started.
    void stop();
    bool isRunning() const;

    // Open connections now (for tests and the benchmark).
    std::size_t openConnections() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace kavrel::server
