// Service time of GET /api/v1/library for two users whose libraries hold 2,000 titles each (each
// title with two translations and two genres), at 1 and at 8 concurrent keep-alive clients,
// without filter and with the status filter: one library has no title in ongoing mode, in the
// other 200 titles run a weekly season (each with breaks). The two are measured in turn, three
// rounds, so that drift of the machine falls on both alike; the ratio of their mean times closes
// the run. Runs a server in-process on a fresh SQLite database, or on PostgreSQL with --database URL.
//
//   library_bench [--seconds N] [--database postgresql://...]

#include "bench/http_load.h"
#include "server/library/library_store.h"
#include "server/media/media_store.h"
#include "server/ongoing/ongoing_schedule.h"
#include "server/ongoing/ongoing_store.h"
#include "server/service.h"
#include "server/users/user_store.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <variant>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace kavrel::server;

constexpr int kEntries = 2000;
constexpr int kOngoingEntries = 200;
constexpr int kRounds = 3;

// Activations five weeks before the run.
class FixedClock final : public Clock {
public:
    explicit FixedClock(std::int64_t at) : m_at(at) {}
    std::int64_t nowSeconds() const override { return m_at; }

private:
    std::int64_t m_at;
};

// 2,000 titles of every type, named after `prefix`, in the user's library, a quarter of them "WATCHING".
void fillLibrary(Database& database, UserId userId, const std::string& prefix) {
    MediaStore media(database);
    LibraryStore library(database);
    const char* types[] = {"ANIME", "SERIES", "MOVIE"};
    const char* genres[] = {"action", "drama", "fantasy", "sci_fi", "comedy"};
    for (int index = 0; index < kEntries; ++index) {
        NewTitle title;
        title.type = types[index % 3];
        title.originalTitle = prefix + " Title " + std::to_string(index);
        title.translations = {{"de", "Testtitel Nummer " + std::to_string(index), "Eine kurze Beschreibung."},
            {"en", "Bench Title " + std::to_string(index), std::nullopt}};
        title.coverUrl = "/uploads/covers/" + prefix + "-" + std::to_string(index) + ".png";
        title.releaseYear = 1990 + index % 35;
        title.studio = "Studio " + std::to_string(index % 40);
        title.genreSlugs = {genres[index % 5], genres[(index + 2) % 5]};
        const auto id = media.create(title);
        LibraryChange change;
        change.status = index % 4 == 0 ? "WATCHING" : "COMPLETED";
        library.save(userId, id, change);
        LibraryChange rating;
        rating.rating = 1 + index % 10;
        library.save(userId, id, rating);
    }
}

// Puts 200 of the anime titles in ongoing mode (a season running for five weeks, two breaks each) and moves the
// user's progress into the running season for half of them.
void activateOngoing(Database& database, UserId userId, UserId moderator) {
    const auto& zone = TimeZone::fallback();
    const auto now = nowSeconds();
    const FixedClock fiveWeeksAgo(now - 5 * 7 * 86400);
    OngoingStore activations(database, fiveWeeksAgo, zone);
    OngoingStore pauses(database, systemClock(), zone);
    LibraryStore library(database);
    const auto today = zone.dayOf(now);
    int activated = 0;
    for (const auto& entry : library.list(userId, {})) {
        if (entry.mediaTitle.type != "ANIME" || activated == kOngoingEntries)
            continue;
        const int weekday = activated % 7;
        const auto result = activations.activate(
            entry.mediaTitle.id, {.episodesNow = 1 + activated % 5, .releaseWeekday = weekday, .releaseMinute = 18 * 60}, moderator);
        if (std::holds_alternative<OngoingRefusal>(result))
            throw std::runtime_error("a benchmark title could not be activated");
        const auto nextReleaseDay = today + (weekday - weekdayOf(today) + 7) % 7;
        pauses.addPause(entry.mediaTitle.id, nextReleaseDay - 14);
        pauses.addPause(entry.mediaTitle.id, nextReleaseDay + 7);
        if (activated % 2 == 0) {
            LibraryChange progress;
            progress.currentSeason = 2;
            progress.currentEpisode = 1;
            library.save(userId, entry.mediaTitle.id, progress);
        }
        ++activated;
    }
}

UserId createUser(UserStore& users, const std::string& name, UserRole role) {
    NewUser user;
    user.email = name + "@example.com";
    user.username = name;
    user.password = "bench password";
    user.role = role;
    const auto created = users.create(user);
    const auto* id = std::get_if<UserId>(&created);
    if (!id)
        throw std::runtime_error("the bench user " + name + " exists already (use an empty database)");
    return *id;
}

} // namespace

int main(int argc, char** argv) {
    const auto [seconds, databaseUrl] = kavrel::bench::readDatabaseBenchOptions(argc, argv);
    const auto dataDir = kavrel::bench::temporaryDataDir("library-bench");

    int exitCode = 0;
    try {
        ServiceConfig config;
        config.dataDir = dataDir;
        config.databaseUrl = databaseUrl;
        Service service(config);
        UserStore users(service.database());
        const auto plainUser = createUser(users, "library_plain", UserRole::User);
        const auto ongoingUser = createUser(users, "library_ongoing", UserRole::User);
        const auto moderator = createUser(users, "library_moderator", UserRole::Moderator);

        const auto fillStart = SteadyClock::now();
        fillLibrary(service.database(), plainUser, "Plain");
        fillLibrary(service.database(), ongoingUser, "Ongoing");
        activateOngoing(service.database(), ongoingUser, moderator);
        const double fillSeconds = std::chrono::duration<double>(SteadyClock::now() - fillStart).count();
        const int port = service.startInBackground();

        // Library by ongoing count.
        const std::map<int, std::string> tokens{
            {0, kavrel::bench::signIn(port, "library_plain@example.com", "bench password")},
            {kOngoingEntries, kavrel::bench::signIn(port, "library_ongoing@example.com", "bench password")},
        };

        std::printf("GET /api/v1/library, %d entries, kavrel-server on %s, %.1f s per measurement, %d rounds, %u "
                    "hardware threads (libraries filled in %.1f s)\n\n",
            kEntries, databaseUrl.empty() ? "SQLite" : "PostgreSQL", seconds, kRounds,
            std::thread::hardware_concurrency(), fillSeconds);
        std::printf("%-6s %-10s %-24s %8s %10s %10s %10s %10s %12s %9s\n", "round", "ongoing", "query", "clients",
            "req/s", "mean ms", "p50 ms", "p99 ms", "body bytes", "failures");
        // Summed mean milliseconds by ongoing count, path and clients.
        std::map<std::tuple<int, std::string, int>, double> means;
        for (int round = 1; round <= kRounds; ++round) {
            for (const std::string path : {"/api/v1/library", "/api/v1/library?status=WATCHING"}) {
                for (const int clients : {1, 8}) {
                    for (const auto& [ongoing, token] : tokens) {
                        const auto result = kavrel::bench::measureGet(port, path, token, clients, seconds);
                        means[{ongoing, path, clients}] += result.meanMilliseconds;
                        std::printf("%-6d %-10d %-24s %8d %10.1f %10.2f %10.2f %10.2f %12zu %9zu\n", round, ongoing,
                            path.c_str() + 7, clients, result.requestsPerSecond, result.meanMilliseconds,
                            result.p50Milliseconds, result.p99Milliseconds, result.bodyBytes, result.failures);
                    }
                }
            }
        }

        std::printf("\nmean time with %d titles in ongoing mode / with none, over all rounds (must stay under 1.2):\n",
            kOngoingEntries);
        for (const std::string path : {"/api/v1/library", "/api/v1/library?status=WATCHING"})
            for (const int clients : {1, 8})
                std::printf("  %-24s %2d clients: %.3f\n", path.c_str() + 7, clients,
                    means[{kOngoingEntries, path, clients}] / means[{0, path, clients}]);
        std::printf("\n(service time per request as a client sees it over loopback: the full JSON answer, "
                    "read and parsed by httplib; mean and percentiles over every request of the run)\n");
    } catch (const std::exception& error) {
        std::cerr << "library_bench: " << error.what() << std::endl;
        exitCode = 1;
    }
    std::error_code ignored;
    std::filesystem::remove_all(dataDir, ignored);
    return exitCode;
}
