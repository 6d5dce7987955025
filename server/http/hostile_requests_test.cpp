// Hostile clients against a real kavrel-server process: endless, compressed and malformed
// requests, oversized and slow headers, floods of connections and of sign-ins, and a stop while
// requests are open. Each of them may cost the server a refusal or a closed connection, never
// its memory or its answers to everyone else.

#include "server/testing/server_process.h"
#include "server/testing/service_fixture.h"
#include "server/testing/test_images.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kavrel::server {
namespace {

using namespace std::chrono_literals;
using testing::ServerProcess;
using SteadyClock = std::chrono::steady_clock;

// An answer that should come at once and has not come after this is a hang.
constexpr std::chrono::milliseconds kHangTimeout = 10s;
// Sign-ins wait for the one password thread behind the others' Argon2 checks.
constexpr std::chrono::milliseconds kSignInHangTimeout = 30s;
// A flood's own attempts wait for the password checks that the flood itself slows down.
constexpr std::chrono::milliseconds kFloodAnswerTimeout = 60s;
constexpr double kMaxPeakMegabytes = 200;
// An image at the pixel budget decodes to up to 64 MB, and cropping and scaling it holds copies of it for a moment.
constexpr double kMaxPeakWithImagesMegabytes = 300;
constexpr std::uint64_t kGibibyte = std::uint64_t{1} << 30;
constexpr std::size_t kPieceBytes = 64 * 1024;

// Among expected statuses: the server closed the connection without an answer.
constexpr int kClosed = 0;
// What read() reports when neither an answer nor the end came in time.
constexpr int kHung = -1;

constexpr std::string_view kHealthRequest = "GET /api/v1/health HTTP/1.1\r\nHost: kavrel\r\n\r\n";
constexpr std::string_view kSignInHead =
    "POST /api/v1/auth/login HTTP/1.1\r\nHost: kavrel\r\nContent-Type: application/json\r\n";

struct Reply {
    int status = kClosed;                       // an HTTP status, kClosed or kHung
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;

    std::string header(const std::string& name) const {
        const auto found = headers.find(name);
        return found == headers.end() ? std::string() : found->second;
    }

    std::string describe() const {
        if (status == kClosed)
            return "closed without an answer";
        if (status == kHung)
            return "no answer and no end in time";
        return std::to_string(status) + " " + body.substr(0, 300);
    }
};

// A request produced piece by piece: its head, then `fillerBytes` of filler, sent as it is or
// as chunks of 64 KB. A chunked filler has no last chunk: the body never ends.
struct Outgoing {
    std::string head;
    std::uint64_t fillerBytes = 0;
    bool chunked = false;
};

// How far a request has been sent.
class Upload {
public:
    explicit Upload(Outgoing outgoing) : m_outgoing(std::move(outgoing)) { m_piece = m_outgoing.head; }

    // What is still to send of the current piece; empty once everything has been sent.
    std::string_view pending() {
        if (m_offset == m_piece.size())
            nextPiece();
        return std::string_view(m_piece).substr(m_offset);
    }

    void advance(std::size_t sent) { m_offset += sent; }

private:
    void nextPiece() {
        m_offset = 0;
        m_piece.clear();
        if (m_fillerSent == m_outgoing.fillerBytes)
            return;
        const auto size = static_cast<std::size_t>(
            std::min<std::uint64_t>(kPieceBytes, m_outgoing.fillerBytes - m_fillerSent));
        m_fillerSent += size;
        if (m_outgoing.chunked) {
            char length[32];
            std::snprintf(length, sizeof length, "%zx\r\n", size);
            m_piece = length + std::string(size, 'x') + "\r\n";
        } else {
            m_piece.assign(size, 'x');
        }
    }

    Outgoing m_outgoing;
    std::string m_piece;
    std::size_t m_offset = 0;
    std::uint64_t m_fillerSent = 0;
};

// One TCP connection to the server, spoken to byte by byte.
class RawClient {
public:
    // Connects to 127.0.0.1:port from the source address (any loopback address works on Linux).
    // A connection that fails reads as closed.
    explicit RawClient(int port, const std::string& sourceAddress = "127.0.0.1") {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<std::uint16_t>(port));
        if (m_socket < 0 || ::inet_pton(AF_INET, sourceAddress.c_str(), &source.sin_addr) != 1
            || ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr) != 1
            || ::bind(m_socket, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0
            || ::connect(m_socket, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
            ADD_FAILURE() << "cannot connect from " << sourceAddress << ": " << std::strerror(errno);
            m_closed = true;
            m_sendClosed = true;
            return;
        }
        ::fcntl(m_socket, F_SETFL, ::fcntl(m_socket, F_GETFL) | O_NONBLOCK);
    }

    ~RawClient() {
        if (m_socket >= 0)
            ::close(m_socket);
    }

    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // False when the server closed or took nothing for kHangTimeout.
    bool sendAll(std::string_view bytes) {
        Upload upload(Outgoing{std::string(bytes)});
        return push(upload, false);
    }

    // Sends until the whole request is out, the server has begun to answer, or it closed.
    void sendUntilAnswered(Upload& upload) { push(upload, true); }

    // The next answer, or kClosed, or kHung after the timeout.
    Reply read(std::chrono::milliseconds timeout = kHangTimeout) {
        const auto deadline = SteadyClock::now() + timeout;
        while (true) {
            if (auto reply = parse())
                return *reply;
            if (m_closed)
                return Reply{kClosed, {}, {}};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
            if (left.count() <= 0)
                return Reply{kHung, {}, {}};
            pollfd descriptor{m_socket, POLLIN, 0};
            if (::poll(&descriptor, 1, static_cast<int>(left.count())) > 0)
                receive();
        }
    }

    // What arrived beyond the answers read so far.
    const std::string& unparsed() const { return m_received; }

    // Waits until the server has begun to answer or has closed, without reading anything: for a client that
    // never reads. False when neither came in time.
    bool waitUntilAnswering(std::chrono::milliseconds timeout = kHangTimeout) const {
        pollfd descriptor{m_socket, POLLIN, 0};
        return m_closed || ::poll(&descriptor, 1, static_cast<int>(timeout.count())) > 0;
    }

private:
    bool push(Upload& upload, bool untilAnswered) {
        auto lastProgress = SteadyClock::now();
        while (true) {
            const auto bytes = upload.pending();
            if (bytes.empty())
                return true;
            if (m_sendClosed || (untilAnswered && (!m_received.empty() || m_closed)))
                return false;
            if (SteadyClock::now() - lastProgress > kHangTimeout)
                return false;
            pollfd descriptor{m_socket, static_cast<short>(POLLOUT | (untilAnswered ? POLLIN : 0)), 0};
            if (::poll(&descriptor, 1, 100) <= 0)
                continue;
            if (untilAnswered && (descriptor.revents & (POLLIN | POLLHUP | POLLERR)))
                receive();
            if (descriptor.revents & (POLLOUT | POLLERR | POLLHUP)) {
                const auto sent = ::send(m_socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                if (sent > 0) {
                    upload.advance(static_cast<std::size_t>(sent));
                    lastProgress = SteadyClock::now();
                } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    m_sendClosed = true;
                }
            }
        }
    }

    void receive() {
        char buffer[64 * 1024];
        const auto count = ::recv(m_socket, buffer, sizeof buffer, 0);
        if (count > 0)
            m_received.append(buffer, static_cast<std::size_t>(count));
        else if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            m_closed = true;
    }

    // Takes one whole answer off the received bytes: status line, fields, a body of Content-Length.
    std::optional<Reply> parse() {
        const auto headEnd = m_received.find("\r\n\r\n");
        if (headEnd == std::string::npos)
            return std::nullopt;
        Reply reply;
        const auto lineEnd = m_received.find("\r\n");
        const std::string statusLine = m_received.substr(0, lineEnd);
        std::smatch match;
        if (!std::regex_search(statusLine, match, std::regex(R"(^HTTP/1\.[01] (\d{3}))"))) {
            ADD_FAILURE() << "not an HTTP answer: " << statusLine;
            m_received.clear();
            m_closed = true;
            return std::nullopt;
        }
        reply.status = std::stoi(match[1]);
        for (auto position = lineEnd + 2; position < headEnd;) {
            const auto end = m_received.find("\r\n", position);
            const auto line = m_received.substr(position, end - position);
            const auto colon = line.find(':');
            auto name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
            const auto value = colon == std::string::npos ? std::string() : line.substr(colon + 1);
            reply.headers[name] = value.substr(std::min(value.find_first_not_of(' '), value.size()));
            position = end + 2;
        }
        const auto length = reply.header("content-length");
        const std::size_t bodyBytes = length.empty() ? 0 : std::stoul(length);
        if (m_received.size() < headEnd + 4 + bodyBytes)
            return std::nullopt;
        reply.body = m_received.substr(headEnd + 4, bodyBytes);
        m_received.erase(0, headEnd + 4 + bodyBytes);
        return reply;
    }

    int m_socket = -1;
    std::string m_received;
    bool m_closed = false;     // the server's side has ended
    bool m_sendClosed = false; // the server takes no more bytes
};

// A refusal is JSON with a message; `text` is the message when it matters.
void expectRefusalBody(const Reply& reply, const std::string& text = {}) {
    const auto body = nlohmann::json::parse(reply.body, nullptr, false);
    ASSERT_TRUE(body.is_object() && body.contains("message")) << reply.describe();
    if (!text.empty()) {
        EXPECT_EQ(body["message"], text);
    }
}

// A sign-in; with the device token when one is given, and with extra header lines ("Name: value\r\n").
std::string signInRequest(const std::string& email, const std::string& password, const std::string& deviceToken = {},
    const std::string& extraHeaders = {}) {
    auto fields = nlohmann::json{{"email", email}, {"password", password}};
    if (!deviceToken.empty())
        fields["deviceToken"] = deviceToken;
    const auto body = fields.dump();
    return std::string(kSignInHead) + extraHeaders + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n"
        + body;
}

// A gzip stream of `inflatedBytes` zeros, about a thousandth of that in size.
std::string gzipOfZeros(std::uint64_t inflatedBytes) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_RLE) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::vector<unsigned char> zeros(1 << 20, 0);
    std::vector<unsigned char> out(1 << 16);
    std::string compressed;
    std::uint64_t remaining = inflatedBytes;
    do {
        const auto take = static_cast<uInt>(std::min<std::uint64_t>(remaining, zeros.size()));
        remaining -= take;
        stream.next_in = zeros.data();
        stream.avail_in = take;
        const int flush = remaining == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, flush);
            compressed.append(reinterpret_cast<const char*>(out.data()), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    } while (remaining > 0);
    deflateEnd(&stream);
    return compressed;
}

// What may come back for one request of a case.
struct Expected {
    std::vector<int> statuses; // kClosed among them: closing without an answer is fine too
    std::string message = {};  // the refusal's text when it matters
};

struct HostileCase {
    std::string name;
    Outgoing request;
    std::vector<Expected> answers;
    std::chrono::milliseconds patience = kHangTimeout;
};

std::vector<HostileCase> hostileCases() {
    const std::string healthHead = "GET /api/v1/health HTTP/1.1\r\nHost: kavrel\r\n";
    const auto bomb = gzipOfZeros(kGibibyte);
    std::string manyLines;
    for (int index = 0; index < 10000; ++index)
        manyLines += "X-Filler-" + std::to_string(index) + ": " + std::to_string(index) + "\r\n";
    std::string shortLines;
    for (int index = 0; index < 150; ++index)
        shortLines += "X-" + std::to_string(index) + ": 1\r\n";
    std::string pipelined;
    std::vector<Expected> pipelinedAnswers;
    for (int index = 0; index < 10; ++index) {
        // Every other one is a path that does not exist, so that the order of the answers shows.
        const bool exists = index % 2 == 0;
        pipelined += std::string("GET ") + (exists ? "/api/v1/health" : "/api/v1/no-such-route")
            + " HTTP/1.1\r\nHost: kavrel\r\n\r\n";
        pipelinedAnswers.push_back({{exists ? 200 : 404}});
    }
    const auto body = R"({"email":"a@example.com","password":"x"})";

    return {
        {"an endless chunked sign-in body",
            {std::string(kSignInHead) + "Transfer-Encoding: chunked\r\n\r\n", kGibibyte, true}, {{{413}}, {{kClosed}}}},
        {"a gibibyte behind a sign-in without a length", {std::string(kSignInHead) + "\r\n", kGibibyte},
            {{{400}, "Ungültiges JSON"}, {{400, 431, kClosed}}}},
        {"a gzip body that inflates to a gibibyte",
            {std::string(kSignInHead) + "Content-Encoding: gzip\r\nContent-Length: " + std::to_string(bomb.size())
                + "\r\n\r\n" + bomb},
            {{{415}}, {{kClosed}}}},
        {"10,000 header lines", {healthHead + manyLines + "\r\n"}, {{{431}}, {{kClosed}}}},
        {"150 short header lines", {healthHead + shortLines + "\r\n"}, {{{431}}, {{kClosed}}}},
        {"one header line of 1 MB", {healthHead + "X-Huge: " + std::string(1 << 20, 'h') + "\r\n\r\n"},
            {{{431}}, {{kClosed}}}},
        {"ten pipelined requests", {pipelined}, pipelinedAnswers},
        {"a sign-out without a length or a body",
            {"POST /api/v1/auth/logout HTTP/1.1\r\nHost: kavrel\r\nContent-Type: application/json\r\n\r\n"},
            {{{400}, "Ungültiges JSON"}}, 3s},
        {"Transfer-Encoding beside Content-Length",
            {std::string(kSignInHead) + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
            {{{400}}, {{kClosed}}}},
        {"a malformed Content-Length", {std::string(kSignInHead) + "Content-Length: 12abc\r\n\r\n" + body},
            {{{400}}, {{kClosed}}}},
        {"two different Content-Lengths",
            {std::string(kSignInHead) + "Content-Length: 41\r\nContent-Length: 5\r\n\r\n" + body},
            {{{400}}, {{kClosed}}}},
        {"an unknown method", {"BREW / HTTP/1.1\r\nHost: kavrel\r\n\r\n"}, {{{405, 400}}}},
    };
}

// The source address of one sign-in attempt of the flood: 127.0.1.1 for the first, 127.0.2.44 for
// the 300th.
std::string floodAddress(int attempt) {
    const int host = 256 + 1 + attempt;
    return "127.0." + std::to_string(host / 256) + "." + std::to_string(host % 256);
}

class HostileRequestsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto pattern = (std::filesystem::temp_directory_path() / "kavrel-hostile-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_dataDir = pattern;
        std::filesystem::create_directories(m_dataDir / "uploads");
        for (int index = 0; index < 5000; ++index)
            m_cover += static_cast<char>(index * 7 % 251);
        std::ofstream(m_dataDir / "uploads" / "cover.png", std::ios::binary) << m_cover;
    }

    void TearDown() override {
        m_server.reset();
        std::filesystem::remove_all(m_dataDir);
    }

    // The demo accounts as `seed-demo --json` lists them.
    nlohmann::json seedDemo() {
        std::vector<std::string> arguments{"seed-demo", "--data", m_dataDir.string(), "--json"};
        arguments.insert(arguments.end(), m_databaseOptions.begin(), m_databaseOptions.end());
        ServerProcess seeding(KAVREL_SERVER_BINARY, arguments);
        const auto result = seeding.finish();
        if (result.exitCode != 0)
            throw std::runtime_error("seed-demo failed: " + result.err);
        return nlohmann::json::parse(result.out);
    }

    void startServer(const std::vector<std::string>& options = {}) {
        std::vector<std::string> arguments{"serve", "--data", m_dataDir.string(), "--listen", "127.0.0.1:0"};
        arguments.insert(arguments.end(), m_databaseOptions.begin(), m_databaseOptions.end());
        arguments.insert(arguments.end(), options.begin(), options.end());
        m_server = std::make_unique<ServerProcess>(KAVREL_SERVER_BINARY, arguments);
        const auto line = m_server->readLine(30s);
        std::smatch match;
        if (!std::regex_match(line, match, std::regex(R"(listening on http://127\.0\.0\.1:(\d+))"))) {
            m_server->signal(SIGKILL);
            throw std::runtime_error("the server did not start: " + line + m_server->finish().err);
        }
        m_port = std::stoi(match[1]);
    }

    // The service seeded and started from here on keeps its data in the database at `url`.
    void useDatabase(const std::string& url) { m_databaseOptions = {"--database", url}; }

    int port() const { return m_port; }
    ServerProcess& server() { return *m_server; }
    const std::string& cover() const { return m_cover; }

    // The server has stayed small and still answers a new client.
    void expectStillServing(double maxPeakMegabytes = kMaxPeakMegabytes) {
        const auto peak = m_server->peakResidentMegabytes();
        ASSERT_TRUE(peak) << "the server is gone";
        EXPECT_LT(*peak, maxPeakMegabytes);
        RawClient client(m_port);
        client.sendAll(kHealthRequest);
        const auto reply = client.read();
        EXPECT_EQ(reply.status, 200) << reply.describe();
    }

    // The first account of the demo data with the role USER: its e-mail and password.
    std::pair<std::string, std::string> demoUser() {
        const auto accounts = seedDemo();
        const auto user = std::find_if(accounts.begin(), accounts.end(),
            [](const nlohmann::json& account) { return account["role"] == "USER"; });
        if (user == accounts.end())
            throw std::runtime_error("the demo data has no USER account");
        return {(*user)["email"], (*user)["password"]};
    }

    Reply signIn(const std::string& email, const std::string& password, const std::string& address,
        const std::string& deviceToken = {}, const std::string& extraHeaders = {}) {
        RawClient client(m_port, address);
        client.sendAll(signInRequest(email, password, deviceToken, extraHeaders));
        return client.read(kSignInHangTimeout);
    }

    // Keeps `inFlight` sign-ins with wrong passwords going from rotating addresses until stop() (or the
    // destructor), and tells how they were answered.
    class SignInFlood {
    public:
        // `request` makes the flood's n-th request: its account, source address and extra header lines.
        struct Attempt {
            std::string email;
            std::string address;
            std::string extraHeaders;
        };
        SignInFlood(HostileRequestsTest& test, int inFlight, std::function<Attempt(int)> request) {
            for (int thread = 0; thread < inFlight; ++thread)
                m_threads.emplace_back([this, &test, request] {
                    // An attacker's own work runs elsewhere: here it yields to the service under test, which
                    // would otherwise share the cores with 32 busy clients.
                    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
                    while (!m_stop) {
                        const int number = m_next++;
                        const auto attempt = request(number);
                        RawClient client(test.port(), attempt.address);
                        client.sendAll(signInRequest(attempt.email, "wrong password " + std::to_string(number), {},
                            attempt.extraHeaders));
                        auto reply = client.read(kFloodAnswerTimeout);
                        std::lock_guard lock(m_mutex);
                        m_answers.push_back(std::move(reply));
                    }
                });
        }
        ~SignInFlood() { stop(); }

        // Ends the flood and answers its replies.
        std::vector<Reply> stop() {
            m_stop = true;
            for (auto& thread : m_threads)
                if (thread.joinable())
                    thread.join();
            std::lock_guard lock(m_mutex);
            return m_answers;
        }

        // How many sign-ins have been answered so far.
        std::size_t answered() {
            std::lock_guard lock(m_mutex);
            return m_answers.size();
        }

    private:
        std::atomic<bool> m_stop{false};
        std::atomic<int> m_next{0};
        std::mutex m_mutex;
        std::vector<Reply> m_answers;
        std::vector<std::thread> m_threads;
    };

private:
    std::filesystem::path m_dataDir;
    std::string m_cover;
    std::unique_ptr<ServerProcess> m_server;
    // Options that name the database of seed-demo and serve (none: SQLite in the data folder).
    std::vector<std::string> m_databaseOptions;
    int m_port = 0;
};

// The attacks whose target is work with the database, on SQLite and on PostgreSQL.
class HostileBackendsTest : public HostileRequestsTest, public ::testing::WithParamInterface<testing::TestBackend> {
protected:
    void SetUp() override {
        HostileRequestsTest::SetUp();
        if (GetParam() != testing::TestBackend::Postgresql)
            return;
        const auto baseUrl = testing::testPostgresUrl();
        if (baseUrl.empty()) {
            if (testing::postgresRequired())
                FAIL() << "KAVREL_REQUIRE_POSTGRES=1 but KAVREL_TEST_POSTGRES_URL is not set";
            GTEST_SKIP() << "KAVREL_TEST_POSTGRES_URL is not set";
        }
        m_schema = std::make_unique<testing::PostgresSchema>(baseUrl);
        useDatabase(m_schema->url());
    }

    void TearDown() override {
        HostileRequestsTest::TearDown();
        m_schema.reset();
    }

private:
    std::unique_ptr<testing::PostgresSchema> m_schema;
};

KAVREL_ON_EVERY_BACKEND(HostileBackendsTest);

TEST_F(HostileRequestsTest, HostileRequestsAreRefusedWithoutHarm) {
    startServer();
    for (const auto& hostile : hostileCases()) {
        SCOPED_TRACE(hostile.name);
        RawClient client(port());
        Upload upload(hostile.request);
        for (const auto& expected : hostile.answers) {
            client.sendUntilAnswered(upload);
            const auto reply = client.read(hostile.patience);
            EXPECT_THAT(reply.status, ::testing::AnyOfArray(expected.statuses)) << reply.describe();
            if (reply.status >= 400)
                expectRefusalBody(reply, expected.message);
            if (reply.status == kClosed || reply.status == kHung)
                break;
        }
        expectStillServing();
    }
}

// Under a raised header limit a single field can be longer than a parsed request can hold.
TEST_F(HostileRequestsTest, AFieldTooLongToHoldIsRefusedUnderARaisedHeaderLimit) {
    startServer({"--max-header-bytes", "2097152"});
    RawClient client(port());
    Upload upload(Outgoing{
        "GET /api/v1/health HTTP/1.1\r\nHost: kavrel\r\nX-Long: " + std::string(100 * 1024, 'l') + "\r\n\r\n"});
    client.sendUntilAnswered(upload);
    const auto reply = client.read();
    EXPECT_THAT(reply.status, ::testing::AnyOf(400, 431)) << reply.describe();
    if (reply.status >= 400)
        expectRefusalBody(reply);
    expectStillServing();
}

struct RangeCase {
    std::string name;
    std::string range;
    bool mayBeTooLarge = false;
};

TEST_F(HostileRequestsTest, RangeRequestsAnswerTheRightBytes) {
    std::string overlapping = "bytes=0-9";
    for (int index = 1; index < 2600; ++index)
        overlapping += ",0-9";
    const std::vector<RangeCase> cases{
        {"one range", "bytes=100-199"},
        {"the last bytes", "bytes=-100"},
        {"2,600 overlapping ranges", overlapping, true},
    };
    startServer();
    for (const auto& rangeCase : cases) {
        SCOPED_TRACE(rangeCase.name);
        RawClient client(port());
        client.sendAll("GET /uploads/cover.png HTTP/1.1\r\nHost: kavrel\r\nRange: " + rangeCase.range
            + "\r\nConnection: close\r\n\r\n");
        const auto reply = client.read();
        if (reply.status == 200) {
            EXPECT_EQ(reply.header("content-length"), std::to_string(cover().size()));
            EXPECT_EQ(reply.body, cover());
        } else if (reply.status == 206) {
            EXPECT_EQ(reply.header("content-type").find("multipart"), std::string::npos);
            std::smatch match;
            const auto contentRange = reply.header("content-range");
            ASSERT_TRUE(std::regex_match(contentRange, match, std::regex(R"(bytes (\d+)-(\d+)/(\d+))")))
                << contentRange;
            const auto first = std::stoul(match[1]);
            const auto last = std::stoul(match[2]);
            EXPECT_EQ(std::stoul(match[3]), cover().size());
            ASSERT_LE(first, last);
            ASSERT_LT(last, cover().size());
            EXPECT_EQ(reply.body, cover().substr(first, last - first + 1));
        } else if (reply.status == 431 && rangeCase.mayBeTooLarge) {
            expectRefusalBody(reply);
        } else {
            ADD_FAILURE() << reply.describe();
        }
        // The connection ends right after the answer: a Content-Length short of the body would leave bytes here.
        EXPECT_EQ(client.read().status, kClosed);
        EXPECT_EQ(client.unparsed().size(), 0u);
        expectStillServing();
    }
}

TEST_F(HostileRequestsTest, SlowHeadersDoNotHoldUpOtherClients) {
    startServer();
    constexpr int kSlowClients = 200;
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int index = 0; index < kSlowClients; ++index) {
        slow.push_back(std::make_unique<RawClient>(port(), "127.0.0." + std::to_string(2 + index % 20)));
        slow.back()->sendAll("GET /api/v1/health HTTP/1.1\r\nHost: kavrel\r\n");
    }
    RawClient normal(port());
    // Five rounds of one more header line from every slow client, 200 ms apart, with the normal client's
    // requests in between.
    constexpr int kRounds = 5;
    auto nextLine = SteadyClock::now() + 200ms;
    for (int line = 0; line < kRounds;) {
        if (SteadyClock::now() >= nextLine) {
            const auto field = "X-Slow-" + std::to_string(++line) + ": 1\r\n";
            for (auto& client : slow)
                client->sendAll(field);
            nextLine += 200ms;
        }
        normal.sendAll(kHealthRequest);
        const auto reply = normal.read();
        ASSERT_EQ(reply.status, 200) << reply.describe();
        // Paces the loop; nothing is measured.
        std::this_thread::sleep_for(50ms);
    }
    expectStillServing();
}

TEST_F(HostileRequestsTest, ARequestTooSlowToArriveIsAnsweredWith408BeforeItIsClosed) {
    startServer({"--request-timeout", "1"});
    RawClient slowHeader(port());
    slowHeader.sendAll("GET /api/v1/health HTTP/1.1\r\nHost: kavrel\r\n");
    RawClient slowBody(port());
    slowBody.sendAll("POST /api/v1/auth/login HTTP/1.1\r\nHost: kavrel\r\nContent-Type: application/json\r\n"
                     "Content-Length: 60\r\n\r\n{\"email\": ");
    for (auto* client : {&slowHeader, &slowBody}) {
        const auto reply = client->read(kHangTimeout);
        EXPECT_EQ(reply.status, 408) << reply.describe();
        expectRefusalBody(reply, "Die Anfrage kam nicht rechtzeitig an");
    }
    expectStillServing();
}

TEST_F(HostileRequestsTest, ConnectionsOverTheLimitOfOneAddressAreRefused) {
    startServer({"--max-connections-per-address", "5"});
    std::vector<std::unique_ptr<RawClient>> held;
    for (int index = 0; index < 5; ++index) {
        held.push_back(std::make_unique<RawClient>(port(), "127.0.0.3"));
        held.back()->sendAll(kHealthRequest);
        ASSERT_EQ(held.back()->read().status, 200);
    }

    RawClient sixth(port(), "127.0.0.3");
    const auto refused = sixth.read();
    EXPECT_EQ(refused.status, 503) << refused.describe();
    EXPECT_FALSE(refused.header("retry-after").empty());
    expectRefusalBody(refused);

    RawClient elsewhere(port(), "127.0.0.4");
    elsewhere.sendAll(kHealthRequest);
    EXPECT_EQ(elsewhere.read().status, 200);
    for (auto& client : held) {
        client->sendAll(kHealthRequest);
        EXPECT_EQ(client->read().status, 200);
    }
}

TEST_F(HostileRequestsTest, IdleConnectionsAreClosedAfterTheIdleTimeout) {
    startServer({"--idle-timeout", "1"});
    RawClient silent(port());
    RawClient afterOneRequest(port());
    afterOneRequest.sendAll(kHealthRequest);
    ASSERT_EQ(afterOneRequest.read().status, 200);

    EXPECT_EQ(afterOneRequest.read(kHangTimeout).status, kClosed);
    EXPECT_EQ(silent.read(kHangTimeout).status, kClosed);
}

TEST_F(HostileRequestsTest, SigtermEndsTheServerCleanlyAndAnswersTheRequestInFlight) {
    startServer();
    std::vector<std::unique_ptr<RawClient>> open;
    for (int index = 0; index < 50; ++index) {
        open.push_back(std::make_unique<RawClient>(port()));
        open.back()->sendAll("GET /api/v1/health HTTP/1.1\r\nHost: kavrel\r\n");
    }
    for (int index = 0; index < 5; ++index) {
        open.push_back(std::make_unique<RawClient>(port()));
        open.back()->sendAll(kHealthRequest);
        ASSERT_EQ(open.back()->read().status, 200);
    }

    const std::string body = R"({"email":"nobody@example.com","password":"not the password"})";
    RawClient inFlight(port());
    inFlight.sendAll(std::string(kSignInHead) + "Expect: 100-continue\r\nContent-Length: " + std::to_string(body.size())
        + "\r\n\r\n");
    // The interim answer shows that the server is inside this request, waiting for its body.
    ASSERT_EQ(inFlight.read().status, 100);
    inFlight.sendAll(body);
    server().signal(SIGTERM);

    const auto answer = inFlight.read(kSignInHangTimeout);
    EXPECT_EQ(answer.status, 401) << answer.describe();
    expectRefusalBody(answer);
    ASSERT_TRUE(server().waitForExit(15s)) << "still running 15 s after SIGTERM";
    const auto result = server().finish();
    EXPECT_EQ(result.exitCode, 0) << result.err;
}

TEST_F(HostileRequestsTest, ASignInFloodLeavesTheServiceAndTheOwnerServed) {
    const auto [email, password] = demoUser();
    startServer({"--password-threads", "1", "--password-queue", "8"});
    // The owner's address is known for the account from here on.
    constexpr auto kOwnerAddress = "127.0.0.50";
    ASSERT_EQ(signIn(email, password, kOwnerAddress).status, 200);

    constexpr int kAttempts = 300;
    constexpr int kClientThreads = 12;
    std::mutex mutex;
    std::vector<Reply> answers;
    std::atomic<int> running{kClientThreads};
    std::vector<std::thread> clients;
    for (int thread = 0; thread < kClientThreads; ++thread) {
        clients.emplace_back([&, thread] {
            for (int attempt = thread; attempt < kAttempts; attempt += kClientThreads) {
                auto reply = signIn(email, "wrong password " + std::to_string(attempt), floodAddress(attempt));
                std::lock_guard lock(mutex);
                answers.push_back(std::move(reply));
            }
            --running;
        });
    }
    RawClient health(port());
    while (running > 0) {
        health.sendAll(kHealthRequest);
        const auto reply = health.read();
        EXPECT_EQ(reply.status, 200) << reply.describe();
        if (reply.status != 200)
            break;
        std::this_thread::sleep_for(20ms);
    }
    for (auto& client : clients)
        client.join();

    ASSERT_EQ(answers.size(), static_cast<std::size_t>(kAttempts));
    for (const auto& reply : answers) {
        EXPECT_THAT(reply.status, ::testing::AnyOf(401, 429, 503)) << reply.describe();
        if (reply.status >= 400)
            expectRefusalBody(reply);
    }

    const auto signedIn = signIn(email, password, kOwnerAddress);
    ASSERT_EQ(signedIn.status, 200) << signedIn.describe();
    const auto tokens = nlohmann::json::parse(signedIn.body, nullptr, false);
    EXPECT_TRUE(tokens.contains("accessToken") && tokens["accessToken"].is_string()) << signedIn.body;
    EXPECT_TRUE(tokens.contains("refreshToken") && tokens["refreshToken"].is_string()) << signedIn.body;
    expectStillServing();
}

TEST_P(HostileBackendsTest, BodiesGetMemoryAsTheyArriveAndNoAddressTakesMoreThanItsShare) {
    const auto [email, password] = demoUser();
    startServer();
    const auto bodyHead = [](std::size_t declared) {
        return std::string(kSignInHead) + "Content-Length: " + std::to_string(declared) + "\r\n\r\n";
    };
    constexpr std::size_t kMaxBody = 6 * 1024 * 1024;
    // 22 bodies that declare the largest size and then send a byte now and then: together they declare more than
    // the memory of all bodies.
    std::vector<std::unique_ptr<RawClient>> slow;
    for (int index = 0; index < 22; ++index) {
        slow.push_back(std::make_unique<RawClient>(port(), "127.0.0.9"));
        ASSERT_TRUE(slow.back()->sendAll(bodyHead(kMaxBody) + "{"));
    }
    // Five bodies from another address that send all but their last byte: four are what its share holds.
    std::vector<std::unique_ptr<RawClient>> large;
    const std::string nearlyAll(kMaxBody - 1, ' ');
    for (int index = 0; index < 5; ++index) {
        large.push_back(std::make_unique<RawClient>(port(), "127.0.0.10"));
        large.back()->sendAll(bodyHead(kMaxBody) + nearlyAll);
    }

    const auto signedIn = signIn(email, password, "127.0.0.11");
    EXPECT_EQ(signedIn.status, 200) << signedIn.describe();

    std::vector<int> statuses;
    for (auto& client : large) {
        client->sendAll("x");
        const auto reply = client->read();
        statuses.push_back(reply.status);
        if (reply.status >= 400)
            expectRefusalBody(reply);
    }
    // The whole bodies arrive and are too large for a sign-in; the one past the share was refused as the service is
    // busy.
    EXPECT_THAT(statuses, ::testing::UnorderedElementsAre(503, 413, 413, 413, 413));
    expectStillServing();
}

TEST_P(HostileBackendsTest, ClientsThatDoNotReadHoldNoMoreThanTheirShareOfAnswers) {
    const auto [email, password] = demoUser();
    startServer({"--comments-per-minute", "1000", "--comments-per-day", "1000"});
    const auto signedIn = signIn(email, password, "127.0.0.1");
    ASSERT_EQ(signedIn.status, 200) << signedIn.describe();
    const std::string token = nlohmann::json::parse(signedIn.body)["accessToken"];

    // 200 comments of 1,000 four-byte characters: the title's comment list answers about 800 KB.
    std::string content;
    for (int index = 0; index < 1000; ++index)
        content += "\U0001F600";
    const auto comment = nlohmann::json{{"content", content}}.dump();
    RawClient author(port());
    for (int index = 0; index < 200; ++index) {
        ASSERT_TRUE(author.sendAll("POST /api/v1/media/1/comments HTTP/1.1\r\nHost: kavrel\r\nAuthorization: Bearer "
            + token + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(comment.size())
            + "\r\n\r\n" + comment));
        const auto reply = author.read();
        ASSERT_EQ(reply.status, 201) << reply.describe();
    }
    const std::string listRequest = "GET /api/v1/media/1/comments HTTP/1.1\r\nHost: kavrel\r\n\r\n";
    RawClient reader(port());
    reader.sendAll(listRequest);
    const auto full = reader.read();
    ASSERT_EQ(full.status, 200) << full.describe();
    ASSERT_GT(full.body.size(), 800'000u);

    // 2,000 clients from eight addresses ask for the list and never read, in waves the worker queue takes.
    constexpr int kReaders = 2000;
    constexpr int kWave = 250;
    std::vector<std::unique_ptr<RawClient>> readers;
    for (int wave = 0; wave < kReaders / kWave; ++wave) {
        const auto address = "127.0.4." + std::to_string(wave + 1);
        for (int index = 0; index < kWave; ++index) {
            readers.push_back(std::make_unique<RawClient>(port(), address));
            readers.back()->sendAll(listRequest);
        }
        for (auto it = readers.end() - kWave; it != readers.end(); ++it)
            ASSERT_TRUE((*it)->waitUntilAnswering()) << "no answer began for a reader of wave " << wave;
        }

    // Everyone else still gets the whole list while the readers hold what they were given.
    RawClient other(port(), "127.0.0.12");
    other.sendAll(listRequest);
    const auto otherReply = other.read();
    EXPECT_EQ(otherReply.status, 200) << otherReply.describe();
    EXPECT_EQ(otherReply.body, full.body);
    readers.clear();
    expectStillServing();
}

TEST_P(HostileBackendsTest, ImagesOfThePixelBudgetLeaveTheServiceAnswering) {
    const auto [email, password] = demoUser();
    startServer();
    const auto signedIn = signIn(email, password, "127.0.0.1");
    ASSERT_EQ(signedIn.status, 200) << signedIn.describe();
    const std::string token = nlohmann::json::parse(signedIn.body)["accessToken"];
    // Just below the 16,000,000 pixels an upload may declare.
    const auto image = testing::plainWebp(3999, 4000);
    ASSERT_LT(image.size(), 2000u);
    const std::string boundary = "hostileboundary";
    const auto body = "--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.webp\"\r\nContent-Type: image/webp\r\n\r\n"
        + image + "\r\n--" + boundary + "--\r\n";
    const auto upload = "POST /api/v1/uploads/avatars HTTP/1.1\r\nHost: kavrel\r\nAuthorization: Bearer " + token
        + "\r\nContent-Type: multipart/form-data; boundary=" + boundary
        + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;

    std::atomic<int> running{4};
    std::vector<Reply> answers(4);
    std::vector<std::thread> uploaders;
    for (int index = 0; index < 4; ++index) {
        uploaders.emplace_back([&, index] {
            RawClient client(port(), "127.0.0.20");
            client.sendAll(upload);
            answers[static_cast<std::size_t>(index)] = client.read(kSignInHangTimeout);
            --running;
        });
    }
    // /health answers at once all the while; the images wait for their own pool.
    RawClient health(port());
    int healthAnswers = 0;
    while (running > 0) {
        health.sendAll(kHealthRequest);
        const auto reply = health.read();
        ASSERT_EQ(reply.status, 200) << reply.describe();
        ++healthAnswers;
    }
    for (auto& uploader : uploaders)
        uploader.join();
    EXPECT_GT(healthAnswers, 0);
    for (const auto& reply : answers) {
        EXPECT_THAT(reply.status, ::testing::AnyOf(201, 503)) << reply.describe();
        if (reply.status == 201) {
            EXPECT_TRUE(nlohmann::json::parse(reply.body)["url"].is_string()) << reply.body;
        }
    }
    expectStillServing(kMaxPeakWithImagesMegabytes);
}

// Every answer of a flood is a refusal as JSON, and the queue's refusals say when to come back.
void expectFloodRefused(const std::vector<Reply>& answers) {
    ASSERT_FALSE(answers.empty());
    for (const auto& reply : answers) {
        EXPECT_THAT(reply.status, ::testing::AnyOf(401, 429, 503)) << reply.describe();
        expectRefusalBody(reply);
        if (reply.status == 503 || reply.status == 429) {
            EXPECT_FALSE(reply.header("retry-after").empty()) << reply.describe();
        }
    }
}

std::string deviceTokenOf(const Reply& reply) {
    const auto body = nlohmann::json::parse(reply.body, nullptr, false);
    if (!body.is_object() || !body.contains("deviceToken") || !body["deviceToken"].is_string())
        return {};
    return body["deviceToken"];
}

TEST_P(HostileBackendsTest, TheOwnersDeviceSignsInEveryTimeThroughARotatingFlood) {
    const auto accounts = seedDemo();
    std::vector<std::string> emails;
    for (const auto& account : accounts)
        emails.push_back(account["email"]);
    const auto owner = std::find_if(accounts.begin(), accounts.end(),
        [](const nlohmann::json& account) { return account["role"] == "USER"; });
    ASSERT_NE(owner, accounts.end());
    const std::string email = (*owner)["email"];
    const std::string password = (*owner)["password"];
    // A short queue: on a busy machine a check that waits behind a long one may take longer than a client waits.
    startServer({"--password-queue", "2"});
    const auto firstSignIn = signIn(email, password, "127.0.0.50");
    ASSERT_EQ(firstSignIn.status, 200) << firstSignIn.describe();
    const auto deviceToken = deviceTokenOf(firstSignIn);
    ASSERT_FALSE(deviceToken.empty()) << firstSignIn.body;

    // Wrong passwords against the owner, the other accounts and accounts that do not exist (each of which
    // costs a password check), each from an address of its own.
    SignInFlood flood(*this, 32, [&emails](int number) {
        const auto target = number % 3 == 0 ? emails[static_cast<std::size_t>(number / 3) % emails.size()]
                                            : "guess" + std::to_string(number) + "@example.com";
        return SignInFlood::Attempt{target, floodAddress(number), {}};
    });
    while (flood.answered() < 64)
        std::this_thread::yield();
    // The owner's device, also from an address the flood uses.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const auto address = attempt % 2 == 0 ? "127.0.0.50" : floodAddress(attempt);
        const auto reply = signIn(email, password, address, deviceToken);
        EXPECT_EQ(reply.status, 200) << "attempt " << attempt << ": " << reply.describe();
        EXPECT_EQ(deviceTokenOf(reply), deviceToken);
    }
    const auto answers = flood.stop();
    expectFloodRefused(answers);
    // The flood did fill the strangers' places.
    EXPECT_GT(std::count_if(answers.begin(), answers.end(), [](const Reply& reply) { return reply.status == 503; }), 0)
        << answers.size() << " answers";
    expectStillServing();
}

TEST_P(HostileBackendsTest, BehindAProxyTheOwnersDeviceSignsInWhileForgedAddressesHoldUpTheOwnersAddress) {
    const auto [email, password] = demoUser();
    startServer({"--trust-proxy"});
    const std::string ownerAddress = "X-Forwarded-For: 198.51.100.7\r\n";
    const std::string forgedAddress = "X-Forwarded-For: 203.0.113.9, 198.51.100.7\r\n";
    const auto firstSignIn = signIn(email, password, "127.0.0.1", {}, ownerAddress);
    ASSERT_EQ(firstSignIn.status, 200) << firstSignIn.describe();
    const auto deviceToken = deviceTokenOf(firstSignIn);
    ASSERT_FALSE(deviceToken.empty()) << firstSignIn.body;

    // The flood names the owner's address, whatever address it comes from.
    SignInFlood flood(*this, 8, [&email, &forgedAddress](int number) {
        return SignInFlood::Attempt{email, floodAddress(number % 200), forgedAddress};
    });
    // Once its free failures are used up, the address waits; so does the owner without the device token.
    Reply heldUp;
    do {
        heldUp = signIn(email, password, "127.0.0.1", {}, ownerAddress);
    } while (heldUp.status == 200 || heldUp.status == 503);
    EXPECT_EQ(heldUp.status, 429) << heldUp.describe();

    for (int attempt = 0; attempt < 5; ++attempt) {
        const auto reply = signIn(email, password, floodAddress(attempt), deviceToken, ownerAddress);
        EXPECT_EQ(reply.status, 200) << "attempt " << attempt << ": " << reply.describe();
    }
    expectFloodRefused(flood.stop());
    expectStillServing();
}

} // namespace
} // namespace kavrel::server
