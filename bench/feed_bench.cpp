// Service time of GET /api/v1/community/feed with 100,000 feed items and 1,000,000 thanks, for page 1
// and page 500, at 1 and at 8 concurrent keep-alive clients, and the ratio of the mean times of page
// 500 and page 1 (which must stay at or under 3). Runs a server in-process on a fresh SQLite
// database, or on PostgreSQL with --database URL.
//
//   feed_bench [--seconds N] [--database postgresql://...]

#include "bench/http_load.h"
#include "server/community/feed_store.h"
#include "server/db/database.h"
#include "server/db/soci.h"
#include "server/media/media_store.h"
#include "server/service.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace kavrel::server;

constexpr int kTitles = 1000;
constexpr int kUsers = 200;
constexpr int kFeedItems = 100'000;
// Has to stay below kUsers: the thankers are the next users after the contributor, and a full turn
// round the list would reach the contributor again.
constexpr int kThanksPerItem = 10;
// Rows per bulk insert: the 100,000 items take 10 statements and the 1,000,000 thanks take 100.
constexpr std::size_t kBatch = 10'000;

// Creates the titles one by one through MediaStore and keeps their ids in creation order, so
// fillFeed can pick one by index. Types and years cycle with the index: title 37 is a "SERIES"
// from 1992.
std::vector<TitleId> addTitles(Database& database) {
    MediaStore media(database);
    const char* types[] = {"ANIME", "SERIES", "MOVIE"};
    std::vector<TitleId> titles;
    for (int index = 0; index < kTitles; ++index) {
        NewTitle title;
        title.type = types[index % 3];
        title.originalTitle = "Feed Title " + std::to_string(index);
        title.translations = {{"de", "Beitragstitel " + std::to_string(index), "Eine kurze Beschreibung."},
            {"en", "Feed Title " + std::to_string(index), std::nullopt}};
        title.coverUrl = "/uploads/covers/feed-" + std::to_string(index) + ".png";
        title.releaseYear = 1990 + index % 35;
        titles.push_back(media.create(title));
    }
    return titles;
}

// Inserts the users with plain SQL in one transaction, collecting each id through RETURNING. The
// generated names are already lower case, so the same value serves both the visible column and its
// key column. No user exists if an insert throws before the commit.
std::vector<UserId> addUsers(Database& database) {
    auto sql = database.session();
    WriteTransaction transaction(*sql, database.backend());
    std::vector<UserId> users;
    for (int index = 0; index < kUsers; ++index) {
        const auto name = "feed_user_" + std::to_string(index);
        const auto email = name + "@example.com";
        const auto displayName = "Feed User " + std::to_string(index);
        const std::int64_t xp = index * 37;
        UserId id;
        *sql << "INSERT INTO users (email, email_key, username, username_key, password_hash, display_name, "
                "is_public, xp, created_at) VALUES (:email, :emailKey, :name, :nameKey, 'x', :display, 1, :xp, 0) "
                "RETURNING id",
            soci::use(email), soci::use(email), soci::use(name), soci::use(name), soci::use(displayName),
            soci::use(xp), soci::into(id);
        users.push_back(id);
    }
    transaction.commit();
    return users;
}

// 100,000 items, one every 30 seconds back from now, every tenth anonymous, every third an announcement;
// each thanked by ten users other than its contributor, with the count kept on the item.
void fillFeed(Database& database, const std::vector<TitleId>& titles, const std::vector<UserId>& users) {
    // Read once, so the ages of all items and the time of all thanks refer to the same moment.
    const auto now = nowSeconds();
    auto sql = database.session();
    WriteTransaction transaction(*sql, database.backend());
    std::vector<std::int64_t> itemIds;
    // Each round builds one vector per column and binds them all to a single INSERT. SOCI writes
    // one row per position, so the vectors must have equal lengths; that is why every pass of the
    // inner loop pushes to all six.
    for (int start = 0; start < kFeedItems; start += static_cast<int>(kBatch)) {
        std::vector<std::string> kinds;
        std::vector<std::int64_t> titleIds, userIds, anonymous, counts, createdAt;
        for (int index = start; index < std::min(kFeedItems, start + static_cast<int>(kBatch)); ++index) {
            kinds.emplace_back(index % 3 == 0 ? "ANNOUNCEMENT" : "NEW_TITLE");
            // Titles and users repeat in turn, giving each title 100 items and each user 500. Item
            // 1234, for instance, goes to title 234 and user 34, is a "NEW_TITLE" and is not
            // anonymous.
            titleIds.push_back(titles[static_cast<std::size_t>(index % kTitles)].value());
            userIds.push_back(users[static_cast<std::size_t>(index % kUsers)].value());
            anonymous.push_back(index % 10 == 0 ? 1 : 0);
            counts.push_back(kThanksPerItem);
            // Later rows are newer: index 0 lies 3,000,000 seconds back (about 35 days), the last
            // index 30 seconds.
            createdAt.push_back(now - std::int64_t{kFeedItems - index} * 30);
        }
        *sql << "INSERT INTO community_feed_items (kind, media_title_id, user_id, is_anonymous, thanks_count, "
                "created_at) VALUES (:kind, :title, :user, :anonymous, :count, :at)",
            soci::use(kinds), soci::use(titleIds), soci::use(userIds), soci::use(anonymous), soci::use(counts),
            soci::use(createdAt);
    }
    {
        // The bulk insert hands back no ids, so they are read here. Ordering by id restores the
        // insertion order, which the choice of thankers below depends on; this assumes the table
        // was empty before. The inner block ends the statement before the session is used for the
        // next inserts.
        std::int64_t id = 0;
        soci::statement statement = (sql->prepare << "SELECT id FROM community_feed_items ORDER BY id", soci::into(id));
        statement.execute();
        while (statement.fetch())
            itemIds.push_back(id);
    }
    std::vector<std::int64_t> thankItems, thankUsers, thankAt;
    auto flush = [&] {
        // SOCI rejects empty vectors in a bulk insert, and the last call can find nothing left:
        // 1,000,000 thanks divide evenly into batches of 10,000.
        if (thankItems.empty())
            return;
        *sql << "INSERT INTO community_feed_thanks (feed_item_id, user_id, created_at) VALUES (:item, :user, :at)",
            soci::use(thankItems), soci::use(thankUsers), soci::use(thankAt);
        thankItems.clear();
        thankUsers.clear();
        thankAt.clear();
    };
    for (std::size_t itemIndex = 0; itemIndex < itemIds.size(); ++itemIndex) {
        for (std::size_t thanker = 1; thanker <= kThanksPerItem; ++thanker) {
            thankItems.push_back(itemIds[itemIndex]);
            // Item i was contributed by user i % 200, so offsets 1 to 10 give ten different users
            // and skip the contributor. Item 195 is thanked by users 196 to 199 and then 0 to 5.
            thankUsers.push_back(users[(itemIndex + thanker) % users.size()].value());
            thankAt.push_back(now);
        }
        // Checked after each item's ten rows, so a batch fills up after exactly 1,000 items.
        if (thankItems.size() >= kBatch)
            flush();
    }
    flush();
    transaction.commit();
    // Refreshes the planner's statistics after the bulk load, so queries are planned for the
    // filled tables. It has to follow the commit because PostgreSQL refuses VACUUM inside a
    // transaction block.
    if (database.backend() == Backend::Postgresql)
        *sql << "VACUUM ANALYZE";
    else
        *sql << "ANALYZE";
}

} // namespace

int main(int argc, char** argv) {
    const auto [seconds, databaseUrl] = kavrel::bench::readDatabaseBenchOptions(argc, argv);
    const auto dataDir = kavrel::bench::temporaryDataDir("feed-bench");

    int exitCode = 0;
    // The service lives inside this block, so it is destroyed, whether normally or by an
    // exception, before its data folder is removed below.
    try {
        ServiceConfig config;
        config.dataDir = dataDir;
        config.databaseUrl = databaseUrl;
        Service service(config);

        // The data is written straight through the stores before the server starts listening.
        // Filling is timed separately and does not enter the measurements.
        const auto fillStart = SteadyClock::now();
        const auto titles = addTitles(service.database());
        const auto users = addUsers(service.database());
        fillFeed(service.database(), titles, users);
        const double fillSeconds = std::chrono::duration<double>(SteadyClock::now() - fillStart).count();
        const int port = service.startInBackground();

        std::printf("GET /api/v1/community/feed, %d items, %d thanks, %lld per page, kavrel-server on %s, %.1f s per "
                    "measurement, %u hardware threads (feed filled in %.1f s)\n\n",
            kFeedItems, kFeedItems * kThanksPerItem, static_cast<long long>(kFeedPageSize),
            databaseUrl.empty() ? "SQLite" : "PostgreSQL", seconds, std::thread::hardware_concurrency(), fillSeconds);
        std::printf("%-6s %8s %10s %10s %10s %10s %12s %9s\n", "page", "clients", "req/s", "mean ms", "p50 ms",
            "p99 ms", "body bytes", "failures");
        // Mean time by page and client count, kept until both pages have been measured so that the
        // ratios can be formed.
        std::map<std::pair<int, int>, double> means;
        for (const int page : {1, 500}) {
            for (const int clients : {1, 8}) {
                const auto path = "/api/v1/community/feed?page=" + std::to_string(page);
                // The empty token means the feed is requested without signing in.
                const auto result = kavrel::bench::measureGet(port, path, "", clients, seconds);
                means[{page, clients}] = result.meanMilliseconds;
                std::printf("%-6d %8d %10.1f %10.2f %10.2f %10.2f %12zu %9zu\n", page, clients,
                    result.requestsPerSecond, result.meanMilliseconds, result.p50Milliseconds,
                    result.p99Milliseconds, result.bodyBytes, result.failures);
            }
        }
        std::printf("\nmean time of page 500 / page 1 (must stay at or under 3):\n");
        // Pages are compared at equal client counts: means of 6 ms and 4 ms print 1.500. The limit
        // is only printed; a higher ratio leaves the exit code at 0.
        for (const int clients : {1, 8})
            std::printf("  %2d clients: %.3f\n", clients, means[{500, clients}] / means[{1, clients}]);
        std::printf("\n(service time per request as a client sees it over loopback: the full JSON answer, "
                    "read and parsed by httplib; mean and percentiles over every request of the run)\n");
    } catch (const std::exception& error) {
        std::cerr << "feed_bench: " << error.what() << std::endl;
        exitCode = 1;
    }
    // With an error code remove_all does not throw, so a failed clean-up cannot change the exit
    // code.
    std::error_code ignored;
    std::filesystem::remove_all(dataDir, ignored);
    return exitCode;
}
