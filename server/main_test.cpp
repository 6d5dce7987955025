// Tests of the kavrel-server command lines, run as a separate process.

#include "server/testing/server_process.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

namespace kavrel::server {
namespace {

using testing::ProcessResult;
using testing::ServerProcess;

// Runs the real kavrel-server program on the fixture's data directory and database. Tests that
// need to see the effect then start the fixture's own service on the same data and ask it over
// HTTP.
class CommandLineTest : public testing::ServiceTest {
protected:
    // The commands are to work on data no service has open yet, so a test calls startService
    // itself once they have ended.
    bool startsService() const override { return false; }

    // --data and, on PostgreSQL, --database of this test.
    std::vector<std::string> location() const {
        std::vector<std::string> arguments{"--data", dataDir().string()};
        if (!databaseUrl().empty()) {
            arguments.emplace_back("--database");
            arguments.push_back(databaseUrl());
        }
        return arguments;
    }

    // Puts the location right behind the command, so {"seed-demo", "--json"} runs as seed-demo
    // --data DIR --json. The arguments must therefore hold at least the command's name. It suits
    // commands that end by themselves.
    ProcessResult run(std::vector<std::string> arguments, const std::string& input = {}) {
        const auto where = location();
        arguments.insert(arguments.begin() + 1, where.begin(), where.end());
        ServerProcess process(KAVREL_SERVER_BINARY, arguments);
        process.writeInput(input);
        return process.finish();
    }

    // `input` is the whole standard input: callers add the line end themselves, and an empty
    // string means that no password line arrives at all.
    ProcessResult createUser(const std::string& email, const std::string& username, const std::string& role,
        const std::string& input) {
        return run({"create-user", "--email", email, "--username", username, "--role", role}, input);
    }
};

// The blanks around the password belong to it: signing in with them works, and the same words
// without them get a 401.
TEST_P(CommandLineTest, CreateUserTakesThePasswordFromStandardInput) {
    // The address is given in mixed case here and in lower case at sign-in, so the test also needs
    // both to mean the same account.
    const auto created = createUser("Yuki@Example.com", "yuki", "MODERATOR", "  spaced pass word \n");
    ASSERT_EQ(created.exitCode, 0) << created.err;
    // The password must not be echoed in the command's output.
    EXPECT_EQ(created.out.find("spaced"), std::string::npos);

    startService();
    const auto tokens = login("yuki@example.com", "  spaced pass word ");
    const auto me = get("/api/v1/users/me", tokens.accessToken).json();
    EXPECT_EQ(me["username"], "yuki");
    EXPECT_EQ(me["role"], "MODERATOR");
    EXPECT_EQ(post("/api/v1/auth/login", {{"email", "yuki@example.com"}, {"password", "spaced pass word"}}).status,
        401);
}

TEST_P(CommandLineTest, CreateUserRefusesDuplicatesAndBadInput) {
    ASSERT_EQ(createUser("yuki@example.com", "yuki", "USER", "password one\n").exitCode, 0);

    // Only the address repeats, in another case, and the username is new, so the refusal can come
    // from the address alone. The next call does the same for the username.
    const auto sameEmail = createUser("YUKI@example.com", "yuki2", "USER", "password two\n");
    EXPECT_NE(sameEmail.exitCode, 0);
    EXPECT_NE(sameEmail.err.find("already exists"), std::string::npos) << sameEmail.err;

    const auto sameName = createUser("other@example.com", "Yuki", "USER", "password two\n");
    EXPECT_NE(sameName.exitCode, 0);
    EXPECT_NE(sameName.err.find("already exists"), std::string::npos) << sameName.err;

    // Each of these four calls breaks one rule: no password line, a password too short, an unknown
    // role and a malformed address.
    EXPECT_NE(createUser("new@example.com", "newbie", "USER", "").exitCode, 0);
    EXPECT_NE(createUser("new@example.com", "newbie", "USER", "short\n").exitCode, 0);
    EXPECT_NE(createUser("new@example.com", "newbie", "OWNER", "password two\n").exitCode, 0);
    EXPECT_NE(createUser("not-an-email", "newbie", "USER", "password two\n").exitCode, 0);
}

// The command runs twice before the service starts, so all that is checked over HTTP is the state
// after the second run.
TEST_P(CommandLineTest, SeedDemoRerunGivesNewPasswordsWithoutDuplicatingData) {
    const auto first = run({"seed-demo", "--json"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const auto second = run({"seed-demo", "--json"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    const auto firstAccounts = nlohmann::json::parse(first.out);
    const auto secondAccounts = nlohmann::json::parse(second.out);
    // The loop compares both runs by index, so they must list the same accounts in the same order.
    ASSERT_EQ(firstAccounts.size(), 4u);
    ASSERT_EQ(secondAccounts.size(), 4u);

    startService();
    std::set<std::string> roles;
    std::set<std::string> languages;
    std::set<std::string> skins;
    for (std::size_t index = 0; index < secondAccounts.size(); ++index) {
        const auto& account = secondAccounts[index];
        EXPECT_EQ(account["email"], firstAccounts[index]["email"]);
        EXPECT_NE(account["password"], firstAccounts[index]["password"]);
        // The first run's password has to stop working, which shows that the rerun changed the
        // account's password and did not just print another one.
        EXPECT_EQ(post("/api/v1/auth/login", {{"email", account["email"]}, {"password", firstAccounts[index]["password"]}})
                      .status,
            401);
        const auto tokens = login(account["email"], account["password"]);
        const auto me = get("/api/v1/users/me", tokens.accessToken).json();
        EXPECT_EQ(me["role"], account["role"]);
        roles.insert(me["role"].get<std::string>());
        languages.insert(me["settings"]["language"].get<std::string>());
        skins.insert(me["settings"]["skin"].get<std::string>());

        // A rerun that added to the notifications instead of replacing them would give more than
        // 14. The unread count of 13 leaves exactly one that is already read.
        if (account["role"] == "USER") {
            const auto notifications = get("/api/v1/notifications", tokens.accessToken).json();
            ASSERT_EQ(notifications.size(), 14u);
            // Some notifications must belong to a title and some must not, so the count has to lie
            // strictly between none and all.
            int withTitle = 0;
            for (const auto& notification : notifications)
                withTitle += notification.contains("mediaTitleId") ? 1 : 0;
            EXPECT_GT(withTitle, 0);
            EXPECT_LT(withTitle, static_cast<int>(notifications.size()));
            EXPECT_EQ(get("/api/v1/notifications/unread-count", tokens.accessToken).json()["count"], 13);
        }
    }
    EXPECT_EQ(roles, (std::set<std::string>{"USER", "MODERATOR", "ADMIN", "HEADADMIN"}));
    // Four different values among four accounts mean that no two share a language, and the same
    // holds for the skins below.
    EXPECT_EQ(languages.size(), 4u);
    EXPECT_EQ(skins.size(), 4u);
}

// Looks for a heading, an address and a role, and leaves the widths of the columns open.
TEST_P(CommandLineTest, SeedDemoPrintsAReadableTable) {
    const auto seeded = run({"seed-demo"});
    ASSERT_EQ(seeded.exitCode, 0) << seeded.err;
    for (const auto* text : {"Password", "demo-user@example.com", "HEADADMIN"})
        EXPECT_NE(seeded.out.find(text), std::string::npos) << seeded.out;
}

TEST_P(CommandLineTest, ServePrintsItsAddressAndEndsCleanlyOnSigterm) {
    // run() is not used here because it waits for the program to end, and serve goes on until it
    // is told to stop.
    auto arguments = location();
    arguments.insert(arguments.begin(), "serve");
    arguments.insert(arguments.end(), {"--listen", "127.0.0.1:0", "--access-token-ttl", "60"});
    ServerProcess server(KAVREL_SERVER_BINARY, arguments);

    // serve binds its port before it prints this line, so the number in it is the port actually in
    // use and not the 0 asked for.
    const auto line = server.readLine(std::chrono::seconds(30));
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, std::regex(R"(listening on http://127\.0\.0\.1:(\d+))"))) << line;
    const int servedPort = std::stoi(match[1]);
    EXPECT_GT(servedPort, 0);
    EXPECT_EQ(sendTo(servedPort, "GET", "/api/v1/health").status, 200);

    // The signal has to reach serve's waiting thread, which stops the service and lets the program
    // return 0; killed by the signal's default action it would not end that way.
    server.signal(SIGTERM);
    const auto result = server.finish();
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

// The first service starts from a good file, and the second is refused because of a misspelt name.
TEST_P(CommandLineTest, ServeTakesItsSettingsFromAFile) {
    const auto path = dataDir() / "kavrel-server.conf";
    const auto writeSettings = [&](const std::string& text) {
        std::ofstream(path, std::ios::trunc) << text;
        // Leaves the file readable and writable by its owner only, whatever umask the test runs
        // under.
        std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    };
    // The comment and the blank line in front have to be skipped by the reader of the file.
    std::string settings = "# the test's service\n\ndata = " + dataDir().string() + "\nlisten = 127.0.0.1:8080\n";
    if (!databaseUrl().empty())
        settings += "database = " + databaseUrl() + "\n";
    writeSettings(settings);

    // The command line wins over the file's listen address.
    ServerProcess server(KAVREL_SERVER_BINARY, {"serve", "--config", path.string(), "--listen", "127.0.0.1:0"});
    const auto line = server.readLine(std::chrono::seconds(30));
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, std::regex(R"(listening on http://127\.0\.0\.1:(\d+))"))) << line;
    // 8080 is the file's port, so any other one shows that --listen on the command line won.
    EXPECT_NE(std::stoi(match[1]), 8080);
    EXPECT_EQ(sendTo(std::stoi(match[1]), "GET", "/api/v1/health").status, 200);
    server.signal(SIGTERM);
    EXPECT_EQ(server.finish().exitCode, 0);

    writeSettings("data = " + dataDir().string() + "\nlistn = 127.0.0.1:0\n");
    ServerProcess refused(KAVREL_SERVER_BINARY, {"serve", "--config", path.string()});
    const auto result = refused.finish();
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find(path.string() + ":2: unknown setting 'listn'"), std::string::npos) << result.err;
}

TEST_P(CommandLineTest, UsageErrorsExitNonZeroWithTheReason) {
    // Started directly, because run() would add the --data whose absence is tested.
    ServerProcess noData(KAVREL_SERVER_BINARY, {"serve", "--listen", "127.0.0.1:0"});
    const auto missing = noData.finish();
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("--data is required"), std::string::npos) << missing.err;

    // run() puts --data behind the unknown word, but main refuses the command before it looks at
    // any option.
    const auto unknown = run({"frobnicate"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("unknown command"), std::string::npos) << unknown.err;
}

// TEST_P only declares a pattern; the tests above run because this line instantiates them for the
// database backends.
KAVREL_ON_EVERY_BACKEND(CommandLineTest);

} // namespace
} // namespace kavrel::server
