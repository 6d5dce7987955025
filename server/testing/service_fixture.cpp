/*
 * Sets up a service with data of its own for a test and the means to talk to it. SetUp makes a
 * PostgreSQL schema when that backend is asked for, then a temporary directory, and starts the
 * service on them if startsService() says so; TearDown takes the service down first. Requests go
 * through an HTTP client or, byte for byte, through a socket, and both ways end in an HttpReply.
 * Accounts are made directly in the user store, without requests. StoreTest adds a database opened
 * on the same directory and URL.
 */
#include "server/testing/service_fixture.h"

#include "server/auth/access_tokens.h"
#include "server/common/crypto.h"
#include "server/db/database.h"
#include "server/db/soci.h"
#include "server/users/user_store.h"

#include <httplib.h>
#include <soci/postgresql/soci-postgresql.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

namespace kavrel::server::testing {

namespace {

// An account of the tests; its user name is the email's local part unless given.
NewUser newUser(const std::string& email, const std::string& password, UserRole role, const std::string& username) {
    NewUser user;
    user.email = email;
    user.username = username.empty() ? email.substr(0, email.find('@')) : username;
    user.password = password;
    user.role = role;
    return user;
}

// The hash of kPassword, computed at the first call.
const std::string& testPasswordHash() {
    // A password hash is slow to compute by design, so the accounts made with kPassword share one.
    static const std::string hash = hashPassword(kPassword);
    return hash;
}

UserId createdId(const std::variant<UserId, CreateUserConflict>& created, const std::string& email) {
    const auto* id = std::get_if<UserId>(&created);
    EXPECT_NE(id, nullptr) << "could not create " << email;
    return id ? *id : UserId{};
}

std::string randomHex(std::size_t bytes) {
    const auto random = randomBytes(bytes);
    return hexEncode(random.data(), random.size());
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void runOnPostgres(const std::string& url, const std::string& statement) {
    soci::session sql(*soci::factory_postgresql(), url);
    // Keeps the server from sending notices, such as the list of objects a DROP with CASCADE takes
    // along.
    sql << "SET client_min_messages = warning";
    sql << statement;
}

HttpReply toReply(const httplib::Result& result) {
    HttpReply reply;
    if (!result) {
        ADD_FAILURE() << "request failed: " << httplib::to_string(result.error());
        return reply;
    }
    reply.status = result->status;
    reply.body = result->body;
    for (const auto& [name, value] : result->headers)
        reply.headers[name] = value;
    return reply;
}

HttpReply parseRawReply(const std::string& bytes) {
    HttpReply reply;
    const auto headerEnd = bytes.find("\r\n\r\n");
    // Twelve bytes are the least a status needs: in "HTTP/1.1 200" the three digits start at
    // offset 9.
    if (bytes.size() < 12 || headerEnd == std::string::npos) {
        ADD_FAILURE() << "no HTTP answer: " << bytes;
        return reply;
    }
    reply.status = std::stoi(bytes.substr(9, 3));
    std::size_t lineStart = bytes.find("\r\n") + 2;
    // The last header line ends at headerEnd itself, so the step past it moves lineStart beyond
    // headerEnd and ends the loop before the body.
    while (lineStart < headerEnd) {
        const auto lineEnd = bytes.find("\r\n", lineStart);
        const auto line = bytes.substr(lineStart, lineEnd - lineStart);
        const auto colon = line.find(':');
        if (colon != std::string::npos)
            reply.headers[line.substr(0, colon)] = line.substr(line.find_first_not_of(' ', colon + 1));
        lineStart = lineEnd + 2;
    }
    reply.body = bytes.substr(headerEnd + 4);
    return reply;
}

} // namespace

std::string testPostgresUrl() {
    return environment("KAVREL_TEST_POSTGRES_URL");
}

bool postgresRequired() {
    return environment("KAVREL_REQUIRE_POSTGRES") == "1";
}

// Eight random bytes give 16 hex digits, which keeps test runs that share one database from
// meeting in the same schema.
PostgresSchema::PostgresSchema(std::string baseUrl)
    : m_baseUrl(std::move(baseUrl)), m_name("kavrel_test_" + randomHex(8)) {
    runOnPostgres(m_baseUrl, "CREATE SCHEMA " + m_name);
    // The options travel in the URL, so each connection opened with it has the schema as its
    // search_path and unqualified table names land there. Inside the URL's value, = is written %3D
    // and a space %20; a base URL that already has a query gets & in place of ?.
    m_url = m_baseUrl + (m_baseUrl.find('?') == std::string::npos ? "?" : "&") + "options=-csearch_path%3D" + m_name
        + "%20-cclient_min_messages%3Dwarning"
        // A test's schema is dropped when it ends: its commits need not wait for the disk.
        + "%20-csynchronous_commit%3Doff";
}

PostgresSchema::~PostgresSchema() {
    // An exception must not leave a destructor, as that would end the whole test program, so a
    // failed drop becomes a test failure.
    try {
        runOnPostgres(m_baseUrl, "DROP SCHEMA " + m_name + " CASCADE");
    } catch (const std::exception& error) {
        ADD_FAILURE() << "cannot drop the test schema " << m_name << ": " << error.what();
    }
}

std::string backendName(const ::testing::TestParamInfo<TestBackend>& info) {
    return info.param == TestBackend::Sqlite ? "Sqlite" : "Postgresql";
}

nlohmann::json HttpReply::json() const {
    // Text that does not parse, an empty body included, gives null here, so callers can test the
    // type without catching anything.
    auto value = nlohmann::json::parse(body, nullptr, false);
    return value.is_discarded() ? nlohmann::json() : value;
}

std::string HttpReply::header(const std::string& name) const {
    // HTTP header names ignore case. tolower is undefined for most negative values, hence the step
    // through unsigned char.
    auto lower = [](std::string text) {
        for (auto& character : text)
            character = static_cast<char>(std::tolower(static_cast<unsigned char>(character)));
        return text;
    };
    for (const auto& [key, value] : headers)
        if (lower(key) == lower(name))
            return value;
    return {};
}

void ServiceTest::SetUp() {
    setPasswordCostForTests(passwordCost());
    if (GetParam() == TestBackend::Postgresql) {
        const auto baseUrl = testPostgresUrl();
        if (baseUrl.empty()) {
            // FAIL and GTEST_SKIP return from SetUp at once, so m_dataDir stays empty and no
            // service is started; TearDown still runs afterwards.
            if (postgresRequired())
                FAIL() << "KAVREL_REQUIRE_POSTGRES=1 but KAVREL_TEST_POSTGRES_URL is not set";
            GTEST_SKIP() << "KAVREL_TEST_POSTGRES_URL is not set";
        }
        m_postgresSchema = std::make_unique<PostgresSchema>(baseUrl);
        m_databaseUrl = m_postgresSchema->url();
    }
    m_dataDir = std::filesystem::temp_directory_path() / ("kavrel-test-" + randomHex(8));
    std::filesystem::create_directories(m_dataDir);

    if (startsService())
        startService();
}

// The connection uses the base URL, without the search_path of the test's schema, so the statement
// has to name that schema itself to reach its tables.
void ServiceTest::runOnTestPostgres(const std::string& statement) {
    runOnPostgres(environment("KAVREL_TEST_POSTGRES_URL"), statement);
}

void ServiceTest::startService() {
    ServiceConfig config;
    config.dataDir = m_dataDir;
    config.databaseUrl = m_databaseUrl;
    config.databaseSessions = 4;
    configure(config);
    m_service = std::make_unique<Service>(config);
    m_port = m_service->startInBackground();
}

void ServiceTest::TearDown() {
    // The service goes first, since its open sessions could hold locks that DROP SCHEMA would wait
    // for. The directory goes last, once the service and the schema are gone.
    m_service.reset();
    m_postgresSchema.reset();
    // The path is empty when SetUp left early. The error code keeps a failed removal from
    // throwing.
    if (!m_dataDir.empty()) {
        std::error_code error;
        std::filesystem::remove_all(m_dataDir, error);
    }
}

// Runs a second instance on the same directory and database as the first. The caller owns it and
// must destroy it before TearDown drops the schema and removes the directory.
std::unique_ptr<Service> ServiceTest::startAnotherService(int& port) {
    ServiceConfig config;
    config.dataDir = m_dataDir;
    config.databaseUrl = m_databaseUrl;
    config.databaseSessions = 4;
    configure(config);
    auto service = std::make_unique<Service>(config);
    port = service->startInBackground();
    return service;
}

HttpReply ServiceTest::send(const std::string& method, const std::string& path, const std::string& body,
    const std::string& accessToken, const std::string& contentType) {
    return sendTo(m_port, method, path, body, accessToken, contentType);
}

HttpReply ServiceTest::sendTo(int port, const std::string& method, const std::string& path, const std::string& body,
    const std::string& accessToken, const std::string& contentType) {
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(30);
    httplib::Headers headers;
    if (!accessToken.empty())
        headers.emplace("Authorization", "Bearer " + accessToken);
    if (method == "GET") {
        // The client sends its JSON content type on every request, GET included.
        headers.emplace("Content-Type", contentType);
        return toReply(client.Get(path, headers));
    }
    if (method == "POST")
        return toReply(client.Post(path, headers, body, contentType));
    if (method == "PATCH")
        return toReply(client.Patch(path, headers, body, contentType));
    if (method == "PUT")
        return toReply(client.Put(path, headers, body, contentType));
    if (method == "DELETE")
        return toReply(client.Delete(path, headers, body, contentType));
    ADD_FAILURE() << "unsupported method " << method;
    return {};
}

HttpReply ServiceTest::get(const std::string& path, const std::string& accessToken) {
    return send("GET", path, {}, accessToken);
}

HttpReply ServiceTest::post(const std::string& path, const nlohmann::json& body, const std::string& accessToken) {
    return send("POST", path, body.dump(), accessToken);
}

HttpReply ServiceTest::patch(const std::string& path, const nlohmann::json& body, const std::string& accessToken) {
    // A null body is sent as no bytes at all; dump would turn it into the text null, which is what
    // post sends.
    return send("PATCH", path, body.is_null() ? std::string() : body.dump(), accessToken);
}

HttpReply ServiceTest::sendRaw(const std::string& requestBytes) {
    const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(m_port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(descriptor);
        ADD_FAILURE() << "cannot connect";
        return {};
    }
    std::size_t written = 0;
    while (written < requestBytes.size()) {
        const auto count = ::write(descriptor, requestBytes.data() + written, requestBytes.size() - written);
        if (count <= 0)
            break;
        written += static_cast<std::size_t>(count);
    }
    // Reads until the connection closes or the answer announced by Content-Length is complete
    // (httplib keeps even a refused connection open).
    std::string answer;
    char buffer[4096];
    while (true) {
        const auto count = ::read(descriptor, buffer, sizeof buffer);
        if (count <= 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(count));
        const auto headerEnd = answer.find("\r\n\r\n");
        if (headerEnd == std::string::npos)
            continue;
        const auto partial = parseRawReply(answer);
        const auto length = partial.header("Content-Length");
        // With Content-Length 5 and abc received so far, the loop reads on; at 5 bytes it stops.
        // An answer without that header is read until the connection closes.
        if (!length.empty() && partial.body.size() >= std::stoul(length))
            break;
    }
    ::close(descriptor);
    return parseRawReply(answer);
}

UserId ServiceTest::createUser(
    const std::string& email, const std::string& password, UserRole role, const std::string& username) {
    return createdId(UserStore(m_service->database()).create(newUser(email, password, role, username)), email);
}

void ServiceTest::setProfile(UserId user, const PublicProfile& profile) {
    auto sql = m_service->database().session();
    *sql << "UPDATE users SET display_name = :name, bio = :bio, avatar_url = :avatar, xp = :xp WHERE id = :id",
        soci::use(profile.displayName), soci::use(profile.bio), soci::use(profile.avatarUrl), soci::use(profile.xp),
        soci::use(user);
}

SignedInUser ServiceTest::signedInUser(const std::string& email, UserRole role, const std::string& username) {
    const auto id = createdId(UserStore(m_service->database())
                                  .createWithHash(newUser(email, kPassword, role, username), testPasswordHash()),
        email);
    if (id == UserId{})
        return {};
    // The token is issued directly, so there is no login request and no refresh token; the account
    // still has kPassword for a later login.
    return {id, m_service->accessTokens().issue(id, TokenFamilyId{})};
}

TokenPair ServiceTest::login(const std::string& email, const std::string& password) {
    const auto reply = post("/api/v1/auth/login", {{"email", email}, {"password", password}});
    EXPECT_EQ(reply.status, 200) << reply.body;
    const auto body = reply.json();
    // The failed expectation above does not stop the test, so the keys are checked before they are
    // read and an answer without them gives empty tokens.
    if (!body.is_object() || !body.contains("accessToken") || !body.contains("refreshToken"))
        return {};
    return {body["accessToken"].get<std::string>(), body["refreshToken"].get<std::string>()};
}

std::string ServiceTest::accessTokenExpiringAt(UserId userId, std::int64_t expiresAt) {
    return m_service->accessTokens().issue(userId, TokenFamilyId{}, expiresAt);
}

void StoreTest::SetUp() {
    ServiceTest::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // checked for here before a database is opened.
    if (IsSkipped() || HasFailure())
        return;
    m_database = Database::open({.dataDir = dataDir(), .url = databaseUrl(), .sessions = 4});
}

void StoreTest::TearDown() {
    // Closed before the base class drops the schema and removes the directory it was opened on.
    m_database.reset();
    ServiceTest::TearDown();
}

UserId StoreTest::storedUser(const std::string& username, UserRole role) {
    const auto email = username + "@example.com";
    // Writes through the test's own database, so it works without a running service.
    return createdId(UserStore(*m_database).createWithHash(newUser(email, kPassword, role, username), testPasswordHash()),
        email);
}

} // namespace kavrel::server::testing
