#include "server/db/database.h"

#include "server/auth/signing_secret.h"
#include "server/db/soci.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace kavrel::server {
namespace {

// The service's PostgreSQL sessions identify themselves, so that this test can drop exactly them, as a
// restart of the database server would.
class DroppedSessionsTest : public testing::ServiceTest {
protected:
    void configure(ServiceConfig& config) override {
        config.databaseUrl += "&application_name=" + applicationName();
        // The reader of ended sign-ins could take a dropped session's one failure in place of a request.
        config.endedSignInsReadInterval = std::chrono::hours(1);
    }

    std::string applicationName() const { return "kavrel_" + dataDir().filename().string().substr(12); }

    void dropServiceSessions() {
        runOnTestPostgres("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = '" +
            applicationName() + "'");
    }
};

TEST_P(DroppedSessionsTest, EachSessionCostsAtMostOneFailedRequestThenServesAgain) {
    createUser("kai@example.com", "a long password");
    const auto token = login("kai@example.com", "a long password").accessToken;
    ASSERT_EQ(get("/api/v1/users/me", token).status, 200);

    dropServiceSessions();

    int failures = 0;
    for (int request = 0; request < 12; ++request) {
        const auto reply = get("/api/v1/users/me", token);
        if (reply.status == 200)
            continue;
        ++failures;
        EXPECT_EQ(reply.status, 500);
        EXPECT_TRUE(reply.json()["message"].is_string()) << reply.body;
        EXPECT_LT(request, 8) << "still failing after every session had its chance";
    }
    EXPECT_GE(failures, 1);  // the sessions were dropped
    EXPECT_LE(failures, 4);  // the fixture's pool holds four sessions
}

INSTANTIATE_TEST_SUITE_P(Postgresql, DroppedSessionsTest, ::testing::Values(testing::TestBackend::Postgresql),
    testing::backendName);

// A connection URL as an administrator writes it, without a query part.
class PlainUrlTest : public testing::ServiceTest {
protected:
    bool startsService() const override { return false; }
};

TEST_P(PlainUrlTest, APostgresUrlWithoutQueryOpensTheDatabase) {
    std::string url = std::getenv("KAVREL_TEST_POSTGRES_URL");
    url.resize(url.find('?'));  // "postgresql:///kavrel_test": libpq's own socket folder
    const auto schema = "kavrel_plain_" + dataDir().filename().string().substr(12);
    runOnTestPostgres("CREATE SCHEMA " + schema);
    // The schema goes in through libpq's environment, which leaves the URL as it is.
    ::setenv("PGOPTIONS", ("-c search_path=" + schema + " -c client_min_messages=warning").c_str(), 1);
    std::unique_ptr<Database> database;
    EXPECT_NO_THROW(database = Database::open({.dataDir = dataDir(), .url = url, .sessions = 1})) << url;
    ::unsetenv("PGOPTIONS");
    if (database) {
        long long tables = 0;
        *database->session() << "SELECT count(*) FROM information_schema.tables WHERE table_schema = :schema",
            soci::use(schema), soci::into(tables);
        EXPECT_GT(tables, 0);  // migrated into the schema
        database.reset();
    }
    runOnTestPostgres("DROP SCHEMA " + schema + " CASCADE");
}

INSTANTIATE_TEST_SUITE_P(Postgresql, PlainUrlTest, ::testing::Values(testing::TestBackend::Postgresql),
    testing::backendName);

// A SQLite data folder holds the password hashes and the signing key.
class DataFilesTest : public testing::ServiceTest {
protected:
    bool startsService() const override { return false; }
    void configure(ServiceConfig& config) override { config.dataDir = m_serviceDir; }

    std::filesystem::path m_serviceDir;
};

// Sets a umask for the duration of a test and puts the earlier one back.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : m_previous(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_previous); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_previous;
};

TEST_P(DataFilesTest, OnlyTheOwnerReadsThemAlsoInAFolderThatExisted) {
    using std::filesystem::perms;
    // The umask of many systems: the service must not count on a stricter one.
    const ScopedUmask umask(022);
    const auto modes = [](const std::filesystem::path& path) { return std::filesystem::status(path).permissions(); };
    const auto sharedFile = [](const std::filesystem::path& path, const std::string& content) {
        std::ofstream(path, std::ios::binary) << content;
        std::filesystem::permissions(
            path, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
    };
    struct Case {
        const char* folder;
        bool exists;
    };
    for (const auto& testCase : {Case{"fresh", false}, Case{"existing", true}}) {
        SCOPED_TRACE(testCase.folder);
        m_serviceDir = dataDir() / testCase.folder / "data";
        const auto sharedFolder = perms::owner_all | perms::group_read | perms::group_exec | perms::others_read
            | perms::others_exec;
        if (testCase.exists) {
            std::filesystem::create_directories(m_serviceDir);
            std::filesystem::permissions(m_serviceDir, sharedFolder);
            sharedFile(m_serviceDir / "kavrel.db", "");
            sharedFile(m_serviceDir / "token-secret", std::string(64, 'a') + "\n");
        }
        startService();

        // A folder the service made is private; one it found keeps the modes its owner chose.
        EXPECT_EQ(modes(m_serviceDir), testCase.exists ? sharedFolder : perms::owner_all);
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(m_serviceDir)) {
            if (!entry.is_regular_file())
                continue;
            files.push_back(entry.path().filename().string());
            EXPECT_EQ(modes(entry.path()), perms::owner_read | perms::owner_write) << files.back();
        }
        std::vector<std::string> expected = {"kavrel.db", "kavrel.db-shm", "kavrel.db-wal"};
        if (!std::getenv(kTokenSecretVariable))
            expected.emplace_back("token-secret");
        for (const auto& name : expected)
            EXPECT_NE(std::find(files.begin(), files.end(), name), files.end()) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Sqlite, DataFilesTest, ::testing::Values(testing::TestBackend::Sqlite), testing::backendName);

} // namespace
} // namespace kavrel::server
