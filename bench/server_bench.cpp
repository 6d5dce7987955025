// Throughput and tail latency of the service: GET /api/v1/users/me (token check, user row,
// full record) against GET /api/v1/health (no work) on the same server, with 1 and with 64
// concurrent keep-alive clients. Runs a server in-process on a fresh SQLite database.
//
//   server_bench [seconds per measurement, default 2]

#include "server/service.h"
#include "server/users/user_store.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace kavrel::server;

struct Measurement {
    double requestsPerSecond = 0;
    double p99Milliseconds = 0;
    std::size_t failures = 0;
};

Measurement measure(int port, const std::string& path, const std::string& token, int clients, double seconds) {
    // Every client connects (and warms up) before the clock starts: the listen backlog is
    // small, and connection set-up is not what is measured.
    std::vector<std::unique_ptr<httplib::Client>> connections;
    const httplib::Headers headers{{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
    for (int index = 0; index < clients; ++index) {
        auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
        client->set_keep_alive(true);
        client->set_read_timeout(30);
        client->Get(path, headers);
        connections.push_back(std::move(client));
    }

    std::atomic<bool> started{false};
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::atomic<std::size_t> failures{0};
    std::vector<std::thread> threads;
    Clock::time_point end;
    for (int index = 0; index < clients; ++index) {
        threads.emplace_back([&, index] {
            auto& client = *connections[static_cast<std::size_t>(index)];
            auto& mine = latencies[static_cast<std::size_t>(index)];
            while (!started)
                std::this_thread::yield();
            while (Clock::now() < end) {
                const auto before = Clock::now();
                const auto result = client.Get(path, headers);
                const auto after = Clock::now();
                if (!result || result->status != 200)
                    ++failures;
                mine.push_back(std::chrono::duration<double, std::milli>(after - before).count());
            }
        });
    }
    const auto begin = Clock::now();
    end = begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    started = true;
    for (auto& thread : threads)
        thread.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();

    std::vector<double> all;
    for (const auto& list : latencies)
        all.insert(all.end(), list.begin(), list.end());
    Measurement result;
    result.failures = failures;
    if (all.empty())
        return result;
    std::sort(all.begin(), all.end());
    result.requestsPerSecond = static_cast<double>(all.size()) / elapsed;
    result.p99Milliseconds = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    return result;
}

} // namespace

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

        httplib::Client client("127.0.0.1", port);
        const auto login = client.Post("/api/v1/auth/login",
            nlohmann::json{{"email", user.email}, {"password", user.password}}.dump(), "application/json");
        if (!login || login->status != 200)
            throw std::runtime_error("sign-in failed");
        const auto token = nlohmann::json::parse(login->body)["accessToken"].get<std::string>();

        std::printf("kavrel-server on SQLite, %.1f s per measurement, %u hardware threads\n\n", seconds,
            std::thread::hardware_concurrency());
        std::printf("%-22s %8s %14s %10s %9s\n", "endpoint", "clients", "requests/s", "p99 ms", "failures");
        for (const int clients : {1, 64}) {
            const auto trivial = measure(port, "/api/v1/health", token, clients, seconds);
            const auto me = measure(port, "/api/v1/users/me", token, clients, seconds);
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
