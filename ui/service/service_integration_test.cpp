// The request layer against a real kavrel-server on loopback, over the libcurl transport.

#include "curl_transport.h"
#include "service_client.h"
#include "session.h"
#include "token_store.h"
#include "ui/loop/manual_loop.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace kavrel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEmail = "mika@example.test";
constexpr const char* kPassword = "Korrekt-Pferd-Batterie-42";
// Kept short because awaitRefusalOf() has to sit out this lifetime.
constexpr int kAccessTokenTtlSeconds = 2;

// Runs kavrel-server with the arguments; stdin gets `input`. Returns the child's pid and
// the read end of its stdout.
std::pair<pid_t, int> spawnServer(const std::vector<std::string>& arguments, const std::string& input) {
    int stdinPipe[2];
    int stdoutPipe[2];
    if (pipe(stdinPipe) != 0 || pipe(stdoutPipe) != 0)
        return {-1, -1};
    // Everything the child needs is prepared before fork().
    std::string binary = KAVREL_SERVER_BINARY;
    // execv() wants pointers to writable characters. The copies own that memory and must not
    // change once argv points into them.
    std::vector<std::string> copies(arguments);
    std::vector<char*> argv;
    argv.push_back(binary.data());
    for (auto& argument : copies)
        argv.push_back(argument.data());
    // execv() finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(stdinPipe[0], STDIN_FILENO);
        dup2(stdoutPipe[1], STDOUT_FILENO);
        // The originals are closed after the duplication. A child that kept the write end of its
        // own stdin would never see the end of its input.
        close(stdinPipe[0]);
        close(stdinPipe[1]);
        close(stdoutPipe[0]);
        close(stdoutPipe[1]);
        execv(binary.c_str(), argv.data());
        // Reached only if execv() failed. _exit() skips the exit handlers and buffered output
        // inherited from the test process.
        _exit(127);
    }
    // The parent gives up the child's ends. If it kept the write end of stdout, drain() would not
    // return after the child has exited.
    close(stdinPipe[0]);
    close(stdoutPipe[1]);
    if (!input.empty() && write(stdinPipe[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        ADD_FAILURE() << "could not write to kavrel-server";
    // Signals the end of input to the child, at once if there was nothing to write.
    close(stdinPipe[1]);
    // The caller has to wait for the pid and close the descriptor.
    return {pid, stdoutPipe[0]};
}

// Reads fd until its writer closes it.
void drain(int fd) {
    char buffer[256];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
}

// Reads one line from fd, waiting at most `timeout` in total.
std::optional<std::string> readLine(int fd, std::chrono::milliseconds timeout) {
    // One deadline covers the whole line, so single bytes that trickle in cannot extend the wait.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string line;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd waiting{fd, POLLIN, 0};
        // The check for zero or less comes first because poll() takes a negative timeout as "wait
        // forever". A timeout and an error both end without a line.
        if (left.count() <= 0 || poll(&waiting, 1, static_cast<int>(left.count())) <= 0)
            return std::nullopt;
        // Reads byte by byte so that nothing after the newline is taken; the rest stays in the
        // pipe for drain().
        char ch = 0;
        if (read(fd, &ch, 1) != 1)
            return std::nullopt;
        if (ch == '\n')
            return line;
        line.push_back(ch);
    }
}

// Records the path of every request and can hold answers back, so that several arrive
// in the same loop turn.
class RecordingTransport final : public HttpTransport {
public:
    // The inner transport is only referenced and has to outlive this one. The base must be the
    // start of every URL that is sent, since its length is cut off.
    RecordingTransport(HttpTransport& inner, std::string base) : m_inner(inner), m_base(std::move(base)) {}

    void start(HttpRequest request, HttpCompletion done) override {
        // Recorded at the start and not at the answer, giving entries such as "GET /users/me".
        m_paths.push_back(request.method + " " + request.url.substr(m_base.size()));
        m_inner.start(std::move(request), [this, done = std::move(done)](Result<HttpResponse> result) {
            if (m_holdCount == 0) {
                done(std::move(result));
                return;
            }
            // The completion is copied because captures are const in a lambda that is not mutable.
            m_held.emplace_back(done, std::move(result));
            if (m_held.size() < m_holdCount)
                return;
            // The count and the list are reset before anything is delivered. A completion may
            // start new requests, such as a refresh, whose answers must pass straight through.
            m_holdCount = 0;
            auto held = std::move(m_held);
            for (auto& [heldDone, heldResult] : held)
                heldDone(std::move(heldResult));
        });
    }

    // The next `count` answers are delivered together, once all of them have arrived.
    void holdAnswers(std::size_t count) { m_holdCount = count; }

    const std::vector<std::string>& paths() const { return m_paths; }
    std::size_t countOf(const std::string& path) const { return std::count(m_paths.begin(), m_paths.end(), path); }

private:
    // Not owned; the fixture destroys this wrapper before the transport it points to.
    HttpTransport& m_inner;
    std::string m_base;
    std::vector<std::string> m_paths;
    // Zero means that answers are passed on at once.
    std::size_t m_holdCount = 0;
    std::vector<std::pair<HttpCompletion, Result<HttpResponse>>> m_held;
};

template <typename T>
struct Outcome {
    std::optional<Result<T>> result;
    Completion<T> callback() {
        // Points back to this object, which must stay in place until the answer has arrived.
        return [this](Result<T> value) { result.emplace(std::move(value)); };
    }
};

class ServiceIntegrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp() replaces the X characters in this string, which afterwards holds the name of
        // the new directory.
        std::string pattern = (fs::temp_directory_path() / "kavrel-client-it-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dataDir = pattern;

        // The password goes in over stdin as one line, so it does not appear among the process
        // arguments.
        auto [creator, creatorOut] = spawnServer({"create-user", "--data", m_dataDir.string(), "--email", kEmail,
                                                     "--username", "mika", "--role", "USER"},
            std::string(kPassword) + "\n");
        ASSERT_GT(creator, 0);
        // Drained before waiting: a child blocked on a full pipe would not exit.
        drain(creatorOut);
        close(creatorOut);
        int status = 0;
        waitpid(creator, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "create-user failed";

        // Port 0 lets the system choose a free port; the line read below tells which one it is.
        auto [server, serverOut] = spawnServer({"serve", "--data", m_dataDir.string(), "--listen", "127.0.0.1:0",
                                                   "--access-token-ttl", std::to_string(kAccessTokenTtlSeconds)},
            "");
        ASSERT_GT(server, 0);
        // Kept in members before the next checks, because TearDown() also runs after a failed
        // SetUp() and has to stop this server.
        m_server = server;
        m_serverOut = serverOut;
        auto line = readLine(m_serverOut, 30s);
        ASSERT_TRUE(line) << "kavrel-server did not report its address";
        const std::string prefix = "listening on ";
        // Searching backwards from position 0 matches only at the very start of the line.
        ASSERT_EQ(line->rfind(prefix, 0), 0u) << *line;
        m_origin = line->substr(prefix.size());
        // Keep draining stdout so the server never blocks on a full pipe.
        m_drain = std::thread([fd = m_serverOut] { drain(fd); });

        // Built from the inside out: the recorder wraps the curl transport, and the client talks
        // to the recorder.
        m_curl = std::make_unique<CurlTransport>(m_loop);
        m_transport = std::make_unique<RecordingTransport>(*m_curl, apiBase(m_origin));
        m_client = std::make_unique<ServiceClient>(*m_transport, m_session, m_origin);
    }

    void TearDown() override {
        // Taken down in the reverse order, so that none of them is left with a reference to a
        // destroyed one.
        m_client.reset();
        m_transport.reset();
        m_curl.reset();
        if (m_server > 0) {
            kill(m_server, SIGTERM);
            int status = 0;
            waitpid(m_server, &status, 0);
        }
        // The thread ends when the server's exit closes the pipe, so it is joined after the wait.
        // The descriptor is closed only then, since the thread reads from it.
        if (m_drain.joinable())
            m_drain.join();
        if (m_serverOut >= 0)
            close(m_serverOut);
        fs::remove_all(m_dataDir);
    }

    template <typename T>
    Result<T> await(Outcome<T>& outcome) {
        EXPECT_TRUE(m_loop.runUntil([&] { return outcome.result.has_value(); }, 30s)) << "no answer in time";
        // The failed expectation does not leave this function, so the empty optional has to be
        // caught here.
        if (!outcome.result)
            return ServiceError{"no answer", std::nullopt};
        // Moves the result out, so an Outcome can be awaited only once.
        return std::move(*outcome.result);
    }

    // Signs in and stores the tokens as the application root does.
    AuthTokens signIn() {
        Outcome<AuthTokens> login;
        m_client->login(kEmail, kPassword, login.callback());
        auto tokens = await(login);
        // EXPECT instead of ASSERT, because a fatal check cannot be used in a function that
        // returns a value. On failure the caller gets empty tokens.
        EXPECT_TRUE(tokens) << (tokens ? "" : tokens.error().message);
        if (!tokens)
            return {};
        m_session.setAccessToken(tokens->accessToken);
        m_session.storeRefreshToken(tokens->refreshToken);
        return *tokens;
    }

    // Waits until the service itself refuses the access token, asking it directly (past the recording
    // transport) every 100 ms: the token's lifetime is a setting of whole seconds.
    void awaitRefusalOf(const std::string& accessToken) {
        // With a lifetime of 2 seconds, the loop gives up after 32.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kAccessTokenTtlSeconds + 30);
        while (std::chrono::steady_clock::now() < deadline) {
            std::optional<Result<HttpResponse>> answer;
            HttpRequest request;
            request.url = apiBase(m_origin) + "/users/me";
            request.headers.push_back({"Authorization", "Bearer " + accessToken});
            m_curl->start(std::move(request), [&](Result<HttpResponse> result) { answer.emplace(std::move(result)); });
            // A fatal check here leaves only this helper; the test that called it goes on.
            ASSERT_TRUE(m_loop.runUntil([&] { return answer.has_value(); }, 30s)) << "no answer in time";
            ASSERT_TRUE(*answer) << answer->error().message;
            if ((*answer)->status == 401)
                return;
            // Until it expires the token must be accepted; an answer other than 200 or 401 ends
            // the wait as a failure.
            ASSERT_EQ((*answer)->status, 200) << (*answer)->body;
            std::this_thread::sleep_for(100ms);
        }
        FAIL() << "the access token was still accepted long after its lifetime";
    }

    fs::path m_dataDir;
    // Stays -1 until the server has been started, which tells TearDown() that there is nothing to
    // stop.
    pid_t m_server = -1;
    int m_serverOut = -1;
    std::thread m_drain;
    std::string m_origin;
    ManualLoop m_loop;
    MemoryTokenStore m_store;
    Session m_session{m_store};
    std::unique_ptr<CurlTransport> m_curl;
    std::unique_ptr<RecordingTransport> m_transport;
    std::unique_ptr<ServiceClient> m_client;
};

TEST_F(ServiceIntegrationTest, SignInAndLoadTheCurrentUser) {
    Outcome<AuthTokens> refused;
    m_client->login(kEmail, "falsch", refused.callback());
    auto refusal = await(refused);
    ASSERT_FALSE(refusal);
    EXPECT_EQ(refusal.error().status, 401);
    EXPECT_FALSE(refusal.error().message.empty());
    // A refused login must not leave a token behind.
    EXPECT_FALSE(m_session.storedRefreshToken());

    auto tokens = signIn();
    Outcome<CurrentUser> me;
    m_client->fetchCurrentUser(tokens.accessToken, me.callback());
    auto user = await(me);
    ASSERT_TRUE(user) << user.error().message;
    EXPECT_FALSE(user->id.empty());
    EXPECT_EQ(user->username, "mika");
    EXPECT_EQ(user->role, "USER");
    EXPECT_TRUE(user->profile);
    EXPECT_TRUE(user->settings);
}

TEST_F(ServiceIntegrationTest, ExpiredAccessTokenIsRefreshedOnceAndTheRequestRepeated) {
    auto tokens = signIn();
    awaitRefusalOf(tokens.accessToken);

    Outcome<CurrentUser> me;
    m_client->fetchCurrentUser(tokens.accessToken, me.callback());
    auto user = await(me);
    ASSERT_TRUE(user) << user.error().message;
    EXPECT_EQ(user->username, "mika");
    // The exact list shows the order: login, refused request, refresh, repeat. The probes of
    // awaitRefusalOf() are not in it because they bypass the recorder.
    EXPECT_EQ(m_transport->paths(),
        (std::vector<std::string>{"POST /auth/login", "GET /users/me", "POST /auth/refresh", "GET /users/me"}));
    EXPECT_NE(m_session.accessToken(), tokens.accessToken);
    // The server hands out a new refresh token with each refresh seen here, and the session must
    // hold the new one.
    EXPECT_NE(m_session.storedRefreshToken(), tokens.refreshToken);
}

TEST_F(ServiceIntegrationTest, TwoRequestsRefusedAtOnceShareOneRefresh) {
    signIn();
    // Not a token the server issued, so it is refused at once and there is no lifetime to wait
    // for.
    const std::string invalidToken = "abgelaufen.ungültig";
    // Set after signIn(), or the login answer would be held as well. The first 401 is kept, the
    // second completes the pair and both are delivered, so neither can arrive after the refresh
    // has ended. The refresh and the repeats then pass unheld.
    m_transport->holdAnswers(2);
    Outcome<CurrentUser> me;
    Outcome<nlohmann::json> unread;
    RequestOptions options;
    options.headers.push_back(bearer(invalidToken));
    m_client->fetchCurrentUser(invalidToken, me.callback());
    m_client->sendWithRefresh("/notifications/unread-count", options, unread.callback());

    auto user = await(me);
    auto count = await(unread);
    ASSERT_TRUE(user) << user.error().message;
    ASSERT_TRUE(count) << count.error().message;
    EXPECT_EQ(m_transport->countOf("POST /auth/refresh"), 1u);
    // One refused attempt and one repeat.
    EXPECT_EQ(m_transport->countOf("GET /users/me"), 2u);
    EXPECT_EQ(m_transport->countOf("GET /notifications/unread-count"), 2u);
}

TEST_F(ServiceIntegrationTest, FailedRefreshClearsTheSessionAndRaisesTheFirstUnauthorized) {
    auto tokens = signIn();
    // Signing out elsewhere revokes the refresh token this session still holds.
    Outcome<void> logout;
    m_client->logout(tokens.refreshToken, logout.callback());
    ASSERT_TRUE(await(logout));

    const std::string invalidToken = "abgelaufen.ungültig";
    RequestOptions options;
    options.headers.push_back(bearer(invalidToken));
    Outcome<nlohmann::json> plain;
    // send() does not recover from a 401, so this yields the server's own refusal to compare with,
    // without writing its text into the test.
    m_client->send("/users/me", options, plain.callback());
    auto plainRefusal = await(plain);
    ASSERT_FALSE(plainRefusal);

    Outcome<CurrentUser> me;
    m_client->fetchCurrentUser(invalidToken, me.callback());
    auto result = await(me);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), plainRefusal.error());
    EXPECT_EQ(result.error().status, 401);
    // The refresh was tried once and refused, since its token had been revoked by the logout.
    EXPECT_EQ(m_transport->countOf("POST /auth/refresh"), 1u);
    EXPECT_FALSE(m_session.accessToken());
    EXPECT_FALSE(m_session.storedRefreshToken());
}

TEST_F(ServiceIntegrationTest, NothingListeningIsAFailureWithoutStatus) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port is still zero here, so the system picks a free one, and getsockname() reads it
    // back. The socket never listens and is closed, which leaves an address where a connection is
    // refused.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    close(fd);

    // With tokens in the session, the last check can show that a failed connection does not clear
    // them.
    m_session.setAccessToken("a");
    m_session.storeRefreshToken("r");
    // Uses the curl transport directly, because the recorder cuts off the base of the running
    // server. Answers still arrive on m_loop, so await() works as usual.
    ServiceClient unreachable(*m_curl, m_session, "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
    Outcome<nlohmann::json> outcome;
    unreachable.sendWithRefresh("/genres", {}, outcome.callback());
    auto result = await(outcome);
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().status);
    EXPECT_FALSE(result.error().message.empty());
    EXPECT_EQ(m_session.storedRefreshToken(), "r");
}

} // namespace
} // namespace kavrel
