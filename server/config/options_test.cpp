// The settings of `serve` from the command line and from a settings file.

#include "server/config/options.h"
#include "server/config/serve_settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace kavrel::server {
namespace {

constexpr const char* kFileName = "kavrel-server.conf";

ServeSettings load(const std::vector<std::string>& arguments, const std::string& file, bool readableByOthers = false,
    const char* environmentKey = nullptr) {
    Options options(serveOptionTable());
    options.addArguments(arguments);
    options.addFile(file, kFileName, readableByOthers);
    return serveSettings(options, environmentKey);
}

struct GoodCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string file;
    bool readableByOthers;
    const char* environmentKey;
    std::function<void(const ServeSettings&)> check;
};

TEST(ServeSettingsFile, GoodFilesGiveTheirSettings) {
    const GoodCase cases[] = {
        {"every kind of line", {},
            "# the service\n"
            "\n"
            "data = /var/lib/kavrel\n"
            "   listen=[::1]:9000   \r\n"
            "io-threads = 4\n"
            "\t# indented comment\n"
            "trust-proxy = true\n"
            "cover-hosts = Covers.Example, b.example\n"
            "time-zone = Asia/Tokyo\n"
            "database = postgresql://kavrel@db.example/kavrel",
            true, nullptr,
            [](const ServeSettings& settings) {
                EXPECT_EQ(settings.config.dataDir, "/var/lib/kavrel");
                EXPECT_EQ(settings.listen.host, "::1");
                EXPECT_EQ(settings.listen.shown, "[::1]");
                EXPECT_EQ(settings.listen.port, 9000);
                EXPECT_EQ(settings.config.http.ioThreads, 4u);
                EXPECT_TRUE(settings.config.http.trustProxy);
                EXPECT_EQ(settings.config.import.coverHosts, (std::vector<std::string>{"covers.example", "b.example"}));
                EXPECT_EQ(settings.config.timeZone, "Asia/Tokyo");
                EXPECT_EQ(settings.config.databaseUrl, "postgresql://kavrel@db.example/kavrel");
            }},
        {"the command line wins", {"--listen", "127.0.0.1:1", "--io-threads", "2", "--trust-proxy"},
            "data = /d\nlisten = 0.0.0.0:8080\nio-threads = 8\ntrust-proxy = false\nworker-threads = 3", false, nullptr,
            [](const ServeSettings& settings) {
                EXPECT_EQ(settings.listen.port, 1);
                EXPECT_EQ(settings.config.http.ioThreads, 2u);
                EXPECT_TRUE(settings.config.http.trustProxy);
                EXPECT_EQ(settings.config.http.workerThreads, 3u);
            }},
        {"the sign-in lanes and device failures", {"--device-failures", "4"}, "data = /d\npassword-lane-queue = 3",
            false, nullptr,
            [](const ServeSettings& settings) {
                EXPECT_EQ(settings.config.http.passwordLaneQueue, 3u);
                EXPECT_EQ(settings.config.limits.deviceFailures, 4);
            }},
        {"a switch set to false", {}, "data = /d\ntrust-proxy = false\nallow-loopback-covers = false", false, nullptr,
            [](const ServeSettings& settings) {
                EXPECT_FALSE(settings.config.http.trustProxy);
                EXPECT_FALSE(settings.config.import.allowLoopbackCovers);
                EXPECT_EQ(settings.listen.port, 8080);
            }},
        {"a key in a private file", {}, "data = /d\ntmdb-api-key = from-file", false, nullptr,
            [](const ServeSettings& settings) { EXPECT_EQ(settings.config.import.tmdbApiKey, "from-file"); }},
        {"the environment's key wins", {}, "data = /d\ntmdb-api-key = from-file", false, "from-environment",
            [](const ServeSettings& settings) { EXPECT_EQ(settings.config.import.tmdbApiKey, "from-environment"); }},
        {"data only on the command line", {"--data", "/cli"}, "data = /file", false, nullptr,
            [](const ServeSettings& settings) { EXPECT_EQ(settings.config.dataDir, "/cli"); }},
    };
    for (const auto& good : cases) {
        SCOPED_TRACE(good.name);
        try {
            good.check(load(good.arguments, good.file, good.readableByOthers, good.environmentKey));
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
    }
}

struct BadCase {
    std::vector<std::string> arguments;
    std::string file;
    bool readableByOthers;
    std::string message;
};

TEST(ServeSettingsFile, BadFilesAreRefusedWithFileAndLine) {
    const BadCase cases[] = {
        {{}, "data = /d\n\n# next\nlistn = 127.0.0.1:80", false, "kavrel-server.conf:4: unknown setting 'listn'"},
        {{}, "data = /d\nconfig = /etc/other.conf", false, "kavrel-server.conf:2: unknown setting 'config'"},
        {{}, "data /d", false, "kavrel-server.conf:1: expected 'name = value'"},
        {{}, "data = /a\n# again\ndata = /b", false, "kavrel-server.conf:3: setting 'data' is given twice"},
        {{}, "data = /d\ndatabase =", false, "kavrel-server.conf:2: database needs a value"},
        {{}, "data = /d\nio-threads = many", false, "kavrel-server.conf:2: io-threads must be a positive whole number"},
        {{}, "data = /d\nio-threads = 0", false, "kavrel-server.conf:2: io-threads must be a positive whole number"},
        {{}, "data = /d\nmax-body-bytes = 99999999999", false, "kavrel-server.conf:2: max-body-bytes is too large"},
        {{}, "data = /d\ntrust-proxy = yes", false, "kavrel-server.conf:2: trust-proxy must be true or false"},
        {{}, "data = /d\nlisten = nowhere", false, "kavrel-server.conf:2: listen expects HOST:PORT"},
        {{}, "data = /d\nlisten = h:70000", false, "kavrel-server.conf:2: listen expects a port from 0 to 65535"},
        {{}, "data = /d\ntime-zone = Mars/Base", false,
            "kavrel-server.conf:2: time-zone Mars/Base is not in the tz database"},
        {{}, "data = /d\ncover-hosts = ,", false, "kavrel-server.conf:2: cover-hosts needs at least one host"},
        {{}, "data = /d\ntls-cert = /c.pem", false, "--tls-cert and --tls-key go together"},
        {{}, "listen = 127.0.0.1:8080", false, "--data is required"},
        {{"--io-threads", "x"}, "data = /d\nio-threads = 4", false, "--io-threads must be a positive whole number"},
        {{"--tmdb-api-key", "s3cr3t"}, "data = /d", false, "unknown option --tmdb-api-key"},
        {{}, "data = /d\ntmdb-api-key = s3cr3t", true, "kavrel-server.conf:2: tmdb-api-key is a secret"},
        {{}, "data = /d\ndatabase = postgresql://kavrel:s3cr3t@db/kavrel", true,
            "kavrel-server.conf:2: database is a secret"},
        {{}, "database = host=db password=s3cr3t\ndata = /d", true, "kavrel-server.conf:1: database is a secret"},
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.file);
        try {
            load(bad.arguments, bad.file, bad.readableByOthers);
            ADD_FAILURE() << "accepted, expected: " << bad.message;
        } catch (const UsageError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(bad.message), std::string::npos) << message;
            EXPECT_EQ(message.find("s3cr3t"), std::string::npos) << message;
            // A file's mistake is told without the usage text.
            EXPECT_EQ(dynamic_cast<const SettingsFileError*>(&error) != nullptr, bad.message.starts_with(kFileName))
                << message;
        }
    }
}

TEST(ServeSettingsFile, PasswordsInDatabaseUrlsAreSeen) {
    const std::pair<const char*, bool> cases[] = {
        {"postgresql://kavrel:pw@db.example:5432/kavrel", true},
        {"postgres://kavrel@db.example/kavrel?password=pw", true},
        {"postgresql://kavrel@db.example/kavrel", false},
        {"postgresql://db.example:5432/kavrel", false},
        {"postgresql:///kavrel?host=/run/postgresql", false},
        {"", false},
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(holdsPassword(url), expected) << url;
}

TEST(ServeSettingsFile, ReadsTheFileAndLooksAtItsMode) {
    const auto folder = std::filesystem::temp_directory_path() / ("kavrel-config-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto path = folder / "kavrel-server.conf";
    std::ofstream(path) << "data = /var/lib/kavrel\ntmdb-api-key = s3cr3t\n";

    const auto read = [&] {
        Options options(serveOptionTable());
        addSettingsFile(options, path.string());
        return serveSettings(options, nullptr);
    };
    ::chmod(path.c_str(), 0640);
    EXPECT_EQ(read().config.import.tmdbApiKey, "s3cr3t");
    ::chmod(path.c_str(), 0644);
    EXPECT_THROW(read(), UsageError);

    std::filesystem::remove(path);
    try {
        read();
        ADD_FAILURE() << "a missing file was accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("cannot read"), std::string::npos) << error.what();
    }
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace kavrel::server
