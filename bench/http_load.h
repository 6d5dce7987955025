#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace kavrel::bench {

// The options the database benchmarks share: seconds per measurement (3) and the database URL (empty: SQLite).
struct DatabaseBenchOptions {
    double seconds = 3.0;
    std::string databaseUrl;
};
DatabaseBenchOptions readDatabaseBenchOptions(int argc, char** argv);

// A fresh folder name under the system's temporary folder, "kavrel-<name>-<random>".
std::filesystem::path temporaryDataDir(const std::string& name);

// What `measureGet` saw: throughput and latency over every request of the run.
struct Measurement {
    double requestsPerSecond = 0;
    double meanMilliseconds = 0;
    double p50Milliseconds = 0;
    double p99Milliseconds = 0;
    std::size_t failures = 0;   // requests without an answer or with a status other than 200
    std::size_t bodyBytes = 0;  // size of the answer to the warm-up request
};

// Signs in on 127.0.0.1:`port` and answers the access token; throws when the service refuses.
std::string signIn(int port, const std::string& email, const std::string& password);

// GET `path` on 127.0.0.1:`port` with the bearer `token` from `clients` keep-alive connections at once, each
// sending its next request as soon as the answer is in, for `seconds`. Every client connects and sends one
// warm-up request before the clock starts: connection set-up is not what is measured.
Measurement measureGet(int port, const std::string& path, const std::string& token, int clients, double seconds);

}
