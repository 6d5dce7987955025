// Service time of GET /api/v1/admin/submissions while 500 submissions await review (new titles with genres and
// seasons, change suggestions and announcements of 100 catalogue titles, from 50 users), at 1 and at 8
// concurrent keep-alive clients, for the first page (the service's page size) and the last. Runs a server
// in-process on a fresh SQLite database, or on PostgreSQL with --database URL.
//
//   review_bench [--seconds N] [--database postgresql://...]

#include "bench/http_load.h"
#include "server/media/media_store.h"
#include "server/service.h"
#include "server/submissions/submission_store.h"
#include "server/users/user_store.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace kavrel::server;
using nlohmann::json;

// Kinds cycle with index % 3, so 500 submissions give 167 new titles, 167 change suggestions and
// 166 announcements.
constexpr int kSubmissions = 500;
constexpr int kUsers = 50;
// Submissions a hundred apart share a title index, but every third one is a new title without a
// target. Title 0 meets indexes 0, 100, 200, 300 and 400, of which 0 and 300 are new titles, so
// three submissions refer to it.
constexpr int kTitles = 100;

// Anything but a UserId from the store becomes an exception, so main stops before it measures a
// half-filled database.
UserId createUser(UserStore& users, const std::string& name, UserRole role) {
    NewUser user;
    user.email = name + "@example.com";
    user.username = name;
    user.password = "bench password";
    user.role = role;
    const auto created = users.create(user);
    const auto* id = std::get_if<UserId>(&created);
    if (!id)
        throw std::runtime_error("the bench users exist already (use an empty database)");
    return *id;
}

// The proposal for one index, without any randomness, so every run fills the queue with the same
// data. Index 7 gives an ANIME from 2007, index 30 a SERIES from 2005; the description always has
// 400 characters, so entries differ in size by little more than their digits.
json newTitleData(int index) {
    return {{"type", index % 2 ? "ANIME" : "SERIES"}, {"language", "de"},
        {"originalTitle", "Eingereicht " + std::to_string(index)}, {"title", "Eingereichter Titel " + std::to_string(index)},
        {"description", std::string(400, 'x')}, {"releaseYear", 2000 + index % 25}, {"studio", "Studio Bench"},
        {"genres", {"action", "drama", "sci_fi"}},
        {"seasons", {{{"number", 1}, {"episodeCount", 12}}, {{"number", 2}, {"episodeCount", 24}}}}};
}

// Expects at least kUsers authors, because it indexes them with index % kUsers. The catalogue
// titles come first, since the change suggestions and announcements need their ids.
void fillQueue(Database& database, const std::vector<UserId>& authors) {
    MediaStore media(database);
    std::vector<TitleId> titles;
    for (int index = 0; index < kTitles; ++index) {
        NewTitle title;
        title.type = "ANIME";
        title.originalTitle = "Katalogtitel " + std::to_string(index);
        title.translations = {{"de", "Katalogtitel " + std::to_string(index), "Beschreibung."}};
        title.genreSlugs = {"action", "drama"};
        titles.push_back(media.create(title));
    }
    // These limits belong to the local store below. Each author creates ten submissions within
    // moments, and the raised values leave room for all 500.
    ServiceLimits limits;
    limits.submissionsPerHour = kSubmissions;
    limits.openDraftsPerUser = kSubmissions;
    SubmissionStore submissions(database, limits);
    for (int index = 0; index < kSubmissions; ++index) {
        // Index 137 belongs to author 37 and title 37, and 137 % 3 = 2 makes it an announcement.
        const auto author = authors[static_cast<std::size_t>(index % kUsers)];
        const auto target = titles[static_cast<std::size_t>(index % kTitles)];
        std::variant<Submission, SubmissionRefusal> created;
        if (index % 3 == 0) {
            created = submissions.create(author, kSubmissionKindNewTitle, std::nullopt, newTitleData(index));
        } else if (index % 3 == 1) {
            // A change suggestion carries the full set of title fields plus the id of the title it
            // changes. That id goes to the store twice, in the data and as the target argument.
            json data = newTitleData(index);
            data["targetMediaTitleId"] = target.text();
            created = submissions.create(author, kSubmissionKindEditTitle, target, data);
        } else {
            json data = {{"targetMediaTitleId", target.text()}, {"isAnnouncement", true},
                {"announcedDate", "2027-04-01"}};
            created = submissions.create(author, kSubmissionKindAnnouncement, target, data);
        }
        // Creating is not enough for the review queue, so each submission is also submitted at
        // once. A refusal at either step ends the run, as a shorter queue would falsify the count
        // that main prints and pages by.
        const auto* submission = std::get_if<Submission>(&created);
        if (!submission || !submissions.submit(submission->id))
            throw std::runtime_error("a bench submission was refused");
    }
}

} // namespace

int main(int argc, char** argv) {
    // Options and the data directory are read outside the try block, so the directory name is
    // still known to the cleanup at the end, whatever fails in between.
    const auto [seconds, databaseUrl] = kavrel::bench::readDatabaseBenchOptions(argc, argv);
    const auto dataDir = kavrel::bench::temporaryDataDir("review-bench");

    int exitCode = 0;
    try {
        ServiceConfig config;
        config.dataDir = dataDir;
        config.databaseUrl = databaseUrl;
        Service service(config);
        UserStore users(service.database());
        // The measured path is an admin one, so the requests are signed with this moderator's
        // token and not with an author's.
        createUser(users, "review_bench_moderator", UserRole::Moderator);
        std::vector<UserId> authors;
        for (int index = 0; index < kUsers; ++index)
            authors.push_back(createUser(users, "review_bench_" + std::to_string(index), UserRole::User));

        const auto fillStart = SteadyClock::now();
        // The queue is complete before the server starts, so no writes of the setup compete with
        // the measured requests.
        fillQueue(service.database(), authors);
        const double fillSeconds = std::chrono::duration<double>(SteadyClock::now() - fillStart).count();
        const int port = service.startInBackground();
        const auto token = kavrel::bench::signIn(port, "review_bench_moderator@example.com", "bench password");

        const int pageSize = static_cast<int>(config.limits.reviewPageSize);
        // Rounds up, so a partly filled last page counts. With 30 per page, (500 + 29) / 30 = 17,
        // and page 17 would hold the remaining 20.
        const int lastPage = (kSubmissions + pageSize - 1) / pageSize;
        std::printf("GET /api/v1/admin/submissions, %d awaiting review, %d per page, kavrel-server on %s, %.1f s per "
                    "measurement, %u hardware threads (queue filled in %.1f s)\n\n",
            kSubmissions, pageSize, databaseUrl.empty() ? "SQLite" : "PostgreSQL", seconds,
            std::thread::hardware_concurrency(), fillSeconds);
        std::printf("%-36s %8s %10s %10s %10s %10s %12s %9s\n", "query", "clients", "req/s", "mean ms", "p50 ms",
            "p99 ms", "body bytes", "failures");
        const std::string paths[] = {"/api/v1/admin/submissions",
            "/api/v1/admin/submissions?page=" + std::to_string(lastPage)};
        for (const auto& path : paths) {
            // One client shows the bare service time; eight show what waiting for each other adds
            // to it.
            for (const int clients : {1, 8}) {
                const auto result = kavrel::bench::measureGet(port, path, token, clients, seconds);
                // Skipping seven characters drops "/api/v1", so that the path fits the
                // 36-character column.
                std::printf("%-36s %8d %10.1f %10.2f %10.2f %10.2f %12zu %9zu\n", path.c_str() + 7, clients,
                    result.requestsPerSecond, result.meanMilliseconds, result.p50Milliseconds, result.p99Milliseconds,
                    result.bodyBytes, result.failures);
            }
        }
        std::printf("\n(service time per request as a client sees it over loopback: the full JSON answer, "
                    "read and parsed by httplib; mean and percentiles over every request of the run)\n");
    } catch (const std::exception& error) {
        std::cerr << "review_bench: " << error.what() << std::endl;
        exitCode = 1;
    }
    // The service ended with the try block, so its files are no longer in use here. The error_code
    // overload keeps a failed removal from throwing, and the exit code still tells how the
    // measurement went.
    std::error_code ignored;
    std::filesystem::remove_all(dataDir, ignored);
    return exitCode;
}
