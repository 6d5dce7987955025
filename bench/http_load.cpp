/*
 * Generates HTTP load against a server on the loopback address and turns the request times into
 * throughput, mean and percentiles. A benchmark reads its options and picks a data folder, signs
 * in if the route needs a token, then calls measureGet once per combination it compares. Each call
 * opens its own connections and threads and joins them before returning, so no state carries over
 * between measurements.
 */
#include "bench/http_load.h"

#include <random>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kavrel::bench {

using Clock = std::chrono::steady_clock;

std::string signIn(int port, const std::string& email, const std::string& password) {
    httplib::Client client("127.0.0.1", port);
    const auto login = client.Post("/api/v1/auth/login",
        nlohmann::json{{"email", email}, {"password", password}}.dump(), "application/json");
    // The result is empty when no answer came, so it is tested before the status is read.
    if (!login || login->status != 200)
        throw std::runtime_error("sign-in failed");
    return nlohmann::json::parse(login->body)["accessToken"].get<std::string>();
}

Measurement measureGet(int port, const std::string& path, const std::string& token, int clients, double seconds) {
    Measurement result;
    std::vector<std::unique_ptr<httplib::Client>> connections;
    const httplib::Headers headers{{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}};
    for (int index = 0; index < clients; ++index) {
        auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
        client->set_keep_alive(true);
        client->set_read_timeout(60);
        // Opens the connection ahead of the timed run; if this request gets no answer, bodyBytes
        // keeps its earlier value.
        if (const auto warm = client->Get(path, headers))
            result.bodyBytes = warm->body.size();
        connections.push_back(std::move(client));
    }

    std::atomic<bool> started{false};
    // Sized before the threads start, so each can hold a reference to its own list and append
    // without a lock.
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
            // The deadline is checked only between requests, so one already sent is finished and
            // counted even if it ends late.
            while (Clock::now() < end) {
                const auto before = Clock::now();
                const auto reply = client.Get(path, headers);
                const auto after = Clock::now();
                if (!reply || reply->status != 200)
                    ++failures;
                mine.push_back(std::chrono::duration<double, std::milli>(after - before).count());
            }
        });
    }
    const auto begin = Clock::now();
    // Written before `started` is set; the threads read it only after seeing the flag, so the
    // plain variable needs no lock.
    end = begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    started = true;
    for (auto& thread : threads)
        thread.join();
    // Taken after the joins, so the throughput is divided by the time really used, late answers
    // included.
    const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();

    std::vector<double> all;
    for (const auto& list : latencies)
        all.insert(all.end(), list.begin(), list.end());
    result.failures = failures;
    if (all.empty())
        return result;
    std::sort(all.begin(), all.end());
    double sum = 0;
    for (const double value : all)
        sum += value;
    result.requestsPerSecond = static_cast<double>(all.size()) / elapsed;
    result.meanMilliseconds = sum / static_cast<double>(all.size());
    // Percentiles are picked by position in the sorted list: with 200 requests, p50 is element 100
    // and p99 element 198.
    result.p50Milliseconds = all[all.size() / 2];
    result.p99Milliseconds = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    return result;
}


DatabaseBenchOptions readDatabaseBenchOptions(int argc, char** argv) {
    DatabaseBenchOptions options;
    // Options are read as name and value pairs; a last name without a value is ignored, as are
    // unknown pairs.
    for (int index = 1; index + 1 < argc; index += 2) {
        const std::string option = argv[index];
        if (option == "--seconds")
            options.seconds = std::stod(argv[index + 1]);
        else if (option == "--database")
            options.databaseUrl = argv[index + 1];
    }
    return options;
}

// Only composes the path; nothing is created here.
std::filesystem::path temporaryDataDir(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("kavrel-" + name + "-" + std::to_string(std::random_device{}()));
}

}
