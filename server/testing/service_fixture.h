#pragma once

// The one fixture of the service's tests, run on SQLite (a temporary folder) and on PostgreSQL
// (a fresh schema per test inside KAVREL_TEST_POSTGRES_URL, dropped afterwards). Without that
// variable the PostgreSQL cases are skipped, unless KAVREL_REQUIRE_POSTGRES=1 makes them fail.

#include "server/common/ids.h"
#include "server/common/password.h"
#include "server/common/user_role.h"
#include "server/db/database.h"
#include "server/service.h"
#include "server/users/public_user.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kavrel::server::testing {

enum class TestBackend { Sqlite, Postgresql };

// The password of the accounts tests make when the password itself is not what they look at.
inline constexpr const char* kPassword = "a long password";

std::string backendName(const ::testing::TestParamInfo<TestBackend>& info);

// The test PostgreSQL (KAVREL_TEST_POSTGRES_URL); empty when none is set.
std::string testPostgresUrl();
// Whether a missing test PostgreSQL fails the tests instead of skipping them (KAVREL_REQUIRE_POSTGRES=1).
bool postgresRequired();

// A schema of its own on the test PostgreSQL for one test, dropped with everything in it when this ends.
class PostgresSchema {
public:
    explicit PostgresSchema(std::string baseUrl);
    ~PostgresSchema();
    PostgresSchema(const PostgresSchema&) = delete;
    PostgresSchema& operator=(const PostgresSchema&) = delete;

    // The database URL whose connections work in the schema.
    const std::string& url() const { return m_url; }

private:
    std::string m_baseUrl;
    std::string m_name;
    std::string m_url;
};

struct HttpReply {
    int status = 0;
    std::string body;
    std::map<std::string, std::string> headers;

    // The body as JSON; a null value when it is not JSON.
    nlohmann::json json() const;
    std::string header(const std::string& name) const;
};

struct TokenPair {
    std::string accessToken;
    std::string refreshToken;
};

// An account and an access token of it.
struct SignedInUser {
    UserId id;
    std::string accessToken;
};

class ServiceTest : public ::testing::TestWithParam<TestBackend> {
protected:
    void SetUp() override;
    void TearDown() override;

    // Whether SetUp starts a service in this process; tests that run the executable say no.
    virtual bool startsService() const { return true; }
    // A chance to change the configuration before the service starts.
    virtual void configure(ServiceConfig&) {}
    // The cost of the passwords this test hashes. Tests of sign-in keep the real one; the others make
    // their accounts at the least cost, which spares each test a quarter of a second per account.
    virtual PasswordCost passwordCost() const { return PasswordCost::LeastForTests; }

    // Starts the service of this test on its data and database (SetUp does unless told not to).
    void startService();

    const std::filesystem::path& dataDir() const { return m_dataDir; }
    // The database URL of this test (empty for SQLite).
    const std::string& databaseUrl() const { return m_databaseUrl; }
    // Runs one statement on the PostgreSQL test database over a connection of its own, beside the service.
    void runOnTestPostgres(const std::string& statement);
    Service& service() { return *m_service; }
    int port() const { return m_port; }

    // Starts a second service on the same data and database, as another instance would.
    std::unique_ptr<Service> startAnotherService(int& port);

    HttpReply send(const std::string& method, const std::string& path, const std::string& body = {},
        const std::string& accessToken = {}, const std::string& contentType = "application/json");
    // The same, to the service listening on `port` (another instance).
    HttpReply sendTo(int port, const std::string& method, const std::string& path, const std::string& body = {},
        const std::string& accessToken = {}, const std::string& contentType = "application/json");
    HttpReply get(const std::string& path, const std::string& accessToken = {});
    HttpReply post(const std::string& path, const nlohmann::json& body, const std::string& accessToken = {});
    HttpReply patch(const std::string& path, const nlohmann::json& body, const std::string& accessToken = {});
    // Sends the request bytes as they are and reads the answer (for paths no client would send).
    HttpReply sendRaw(const std::string& requestBytes);

    UserId createUser(const std::string& email, const std::string& password, UserRole role = UserRole::User,
        const std::string& username = {});
    // Fills the user's public profile as the profile editor would.
    void setProfile(UserId user, const PublicProfile& profile);
    TokenPair login(const std::string& email, const std::string& password);
    // An account with kPassword, stored from a hash computed once per test process, and an access token for
    // it signed with the service's key outside any sign-in: no Argon2 and no sign-in over HTTP. Tests of
    // sign-ins and sessions make their accounts with createUser and sign in with login.
    SignedInUser signedInUser(const std::string& email, UserRole role = UserRole::User, const std::string& username = {});

    // The user's access token that expired at `expiresAt`, signed with this service's key, for no sign-in.
    std::string accessTokenExpiringAt(UserId userId, std::int64_t expiresAt);

private:
    std::filesystem::path m_dataDir;
    std::string m_databaseUrl;
    std::unique_ptr<PostgresSchema> m_postgresSchema;
    std::unique_ptr<Service> m_service;
    int m_port = 0;
};

// The fixture of tests that use the stores themselves: the migrated database of the test on its backend, and
// no service, HTTP or password hashing.
class StoreTest : public ServiceTest {
protected:
    bool startsService() const override { return false; }
    void SetUp() override;
    void TearDown() override;

    Database& database() { return *m_database; }
    // An account with kPassword (hashed once per test process) whose user name is `username`.
    UserId storedUser(const std::string& username, UserRole role = UserRole::User);

private:
    std::unique_ptr<Database> m_database;
};

// Runs every TEST_P of `Suite` on SQLite and PostgreSQL.
#define KAVREL_ON_EVERY_BACKEND(Suite)                                                                       \
    INSTANTIATE_TEST_SUITE_P(Backends, Suite,                                                                \
        ::testing::Values(::kavrel::server::testing::TestBackend::Sqlite,                                   \
            ::kavrel::server::testing::TestBackend::Postgresql),                                            \
        ::kavrel::server::testing::backendName)

} // namespace kavrel::server::testing
