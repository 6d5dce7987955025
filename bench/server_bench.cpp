// Throughput and tail latency of the service: GET /api/v1/users/me (token check, user row,
// full record) against GET /api/v1/health (no work) on the same server, with 1 and with 64
// concurrent keep-alive clients. Runs a server in-process on a fresh SQLite database.
//
//   server_bench [seconds per measurement, default 2]

#include "bench/http_load.h"
#include "server/service.h"
#include "server/users/user_store.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace kavrel::server;

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::stod(argv[1]) : 2.0;
    const auto dataDir = std::filesystem::temp_directory_path() / ("kavrel-bench-" + std::to_string(std::random_device{}()));

    int exitCode = 0;
    try {
        ServiceConfig config;
        config.dataDir = dataDir;
        Service service(config);
        UserStore users(service.database());
        NewUser user;
        user.email = "bench@example.com";
        user.username = "bench";
        user.password = "bench password";
        users.create(user);
        const int port = service.startInBackground();

        const auto token = kavrel::bench::signIn(port, user.email, user.password);

        std::printf("kavrel-server on SQLite, %.1f s per measurement, %u hardware threads\n\n", seconds,
            std::thread::hardware_concurrency());
        std::printf("%-22s %8s %14s %10s %9s\n", "endpoint", "clients", "requests/s", "p99 ms", "failures");
        for (const int clients : {1, 64}) {
            const auto trivial = kavrel::bench::measureGet(port, "/api/v1/health", token, clients, seconds);
            const auto me = kavrel::bench::measureGet(port, "/api/v1/users/me", token, clients, seconds);
            std::printf("%-22s %8d %14.0f %10.3f %9zu\n", "GET /api/v1/health", clients, trivial.requestsPerSecond,
                trivial.p99Milliseconds, trivial.failures);
            std::printf("%-22s %8d %14.0f %10.3f %9zu\n", "GET /api/v1/users/me", clients, me.requestsPerSecond,
                me.p99Milliseconds, me.failures);
            std::printf("%-22s %8d %14.2f %10.2f\n\n", "users/me : health", clients,
                trivial.requestsPerSecond > 0 ? me.requestsPerSecond / trivial.requestsPerSecond : 0.0,
                trivial.p99Milliseconds > 0 ? me.p99Milliseconds / trivial.p99Milliseconds : 0.0);
        }
        std::printf("(the ratio row: throughput of users/me over health, then p99 of users/me over health)\n");
    } catch (const std::exception& error) {
        std::cerr << "server_bench: " << error.what() << std::endl;
        exitCode = 1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(dataDir, ignored);
    return exitCode;
}
