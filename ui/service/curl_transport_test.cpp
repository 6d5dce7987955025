/*
 * Drives the transport through real HTTP exchanges with a server that runs on a thread of its own
 * inside the test process. The fixture owns the loop and the server, and each test builds its own
 * transport on that loop. Most exchanges go through one helper that starts a request, pumps the
 * loop until the completion arrives and returns the outcome. The server describes each echoed
 * request as JSON, so a test can check what went over the wire. The last two tests skip the
 * helper, because they destroy the transport while a completion is still owed.
 */
#include "curl_transport.h"

#include "ui/loop/manual_loop.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

using namespace std::chrono_literals;

namespace kavrel {
namespace {

// A small HTTP server on loopback that echoes what it received.
class EchoServer {
public:
    EchoServer() {
        auto echo = [](const httplib::Request& request, httplib::Response& response) {
            response.set_content(describe(request).dump(), "application/json");
        };
        m_server.Get("/echo", echo);
        m_server.Post("/echo", echo);
        m_server.Put("/echo", echo);
        m_server.Patch("/echo", echo);
        m_server.Delete("/echo", echo);
        m_server.Get("/moved", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/echo");
        });
        // The body is 4096 bytes with a Content-Length, so a client can tell from the headers
        // alone that it exceeds a limit.
        m_server.Get("/large", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(std::string(4096, 'x'), "text/plain");
        });
        // The same size without a length announced up front.
        m_server.Get("/large-chunked", [](const httplib::Request&, httplib::Response& response) {
            // Four chunks of 1024 bytes make the same 4096 as /large, but the total only shows
            // while the body arrives. A limit that looked at Content-Length alone would miss this
            // answer.
            response.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
                std::string chunk(1024, 'x');
                for (int part = 0; part < 4; ++part)
                    sink.write(chunk.data(), chunk.size());
                sink.done();
                return true;
            });
        });
        // Blocks a server thread until release() is called, which keeps a request in flight for as
        // long as a test needs. m_held is set under the lock before the wait, so waitUntilHeld()
        // cannot miss it.
        m_server.Get("/held", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(m_mutex);
            m_held = true;
            m_changed.notify_all();
            m_changed.wait(lock, [this] { return m_released; });
            response.set_content("{}", "application/json");
        });
        // Binding happens here, before the thread starts, so that m_port is known to url() and
        // connections can already queue on the socket.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() only takes effect once the server runs.
        while (!m_server.is_running())
            std::this_thread::sleep_for(1ms);
    }

    // The order matters: a handler still waiting in /held would keep its server thread busy, and
    // the join would then never return. Releasing first also covers tests that end early on a
    // failed assertion.
    ~EchoServer() {
        release();
        m_server.stop();
        m_thread.join();
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

    // Returns false when no request reaches /held within five seconds, so a broken transport fails
    // the test instead of hanging it.
    bool waitUntilHeld() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 5s, [this] { return m_held; });
    }

    // m_released is never reset, so a later request to /held is answered at once.
    void release() {
        std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }

private:
    // Reports the size of a file part and not its bytes, because dump() throws on text that is not
    // valid UTF-8, as image data usually is. The separate hasUserAgent flag is needed since
    // get_header_value() gives an empty string for a missing header too.
    static nlohmann::json describe(const httplib::Request& request) {
        nlohmann::json files = nlohmann::json::object();
        for (const auto& [name, file] : request.files)
            files[name] = {{"filename", file.filename}, {"type", file.content_type}, {"size", file.content.size()}};
        return {{"method", request.method}, {"authorization", request.get_header_value("Authorization")},
            {"contentType", request.get_header_value("Content-Type")}, {"body", request.is_multipart_form_data() ? "" : request.body},
            {"files", files}, {"userAgent", request.get_header_value("User-Agent")},
            {"hasUserAgent", request.has_header("User-Agent")}};
    }

    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Both flags are guarded by m_mutex and signalled through m_changed, since the server's
    // threads and the test thread share them.
    bool m_held = false;
    bool m_released = false;
};

class CurlTransportTest : public ::testing::Test {
protected:
    // Starts a request and runs the loop until it completes.
    Result<HttpResponse> exchange(CurlTransport& transport, HttpRequest request) {
        // Stays empty until the completion runs, which lets the code below tell "not yet
        // completed" from a completed failure.
        std::optional<Result<HttpResponse>> outcome;
        transport.start(std::move(request), [&](Result<HttpResponse> result) { outcome.emplace(std::move(result)); });
        // The transport's contract says that done runs later on the loop. Checking here, before
        // the loop is pumped, catches a transport that completes synchronously, for example on a
        // refused address.
        EXPECT_FALSE(outcome) << "completion must not run inside start()";
        EXPECT_TRUE(loop.runUntil([&] { return outcome.has_value(); }, 10s));
        // EXPECT does not end the function, so a timeout needs a result of its own; dereferencing
        // the empty optional would be undefined.
        if (!outcome)
            return ServiceError{"timed out", std::nullopt};
        return std::move(*outcome);
    }

    // Transports are locals of the test bodies, so they are destroyed before the loop they were
    // given.
    ManualLoop loop;
    EchoServer server;
};

TEST_F(CurlTransportTest, SendsMethodHeadersAndBody) {
    CurlTransport transport(loop);
    // One transport serves all four methods in turn, which also shows that no method or body
    // setting leaks from one request into the next.
    for (const char* method : {"POST", "PUT", "PATCH", "DELETE"}) {
        auto result = exchange(transport, HttpRequest{method, server.url("/echo"),
                                              {{"Content-Type", "application/json"}, {"Authorization", "Bearer t"}},
                                              R"({"a":1})", std::nullopt, std::nullopt});
        ASSERT_TRUE(result) << method << ": " << result.error().message;
        EXPECT_EQ(result->status, 200);
        auto echoed = nlohmann::json::parse(result->body);
        EXPECT_EQ(echoed["method"], method);
        EXPECT_EQ(echoed["authorization"], "Bearer t");
        EXPECT_EQ(echoed["contentType"], "application/json");
        EXPECT_EQ(echoed["body"], R"({"a":1})");
    }

    // Runs on the same transport after requests with bodies, so a leftover method or body option
    // would show up here.
    auto get = exchange(transport, HttpRequest{"GET", server.url("/echo"), {}, std::nullopt, std::nullopt, std::nullopt});
    ASSERT_TRUE(get);
    EXPECT_EQ(nlohmann::json::parse(get->body)["method"], "GET");

    // A POST without a body must still complete; it must not wait for data that never comes.
    auto emptyPost = exchange(transport, HttpRequest{"POST", server.url("/echo"), {}, std::nullopt, std::nullopt, std::nullopt});
    ASSERT_TRUE(emptyPost);
    EXPECT_EQ(nlohmann::json::parse(emptyPost->body)["body"], "");
}

TEST_F(CurlTransportTest, NamesTheProgramInTheUserAgentOfEveryRequest) {
    struct Case {
        std::optional<std::string> userAgent;  // none: the default options
        std::optional<std::string> sent;       // none: no header
    };
    const Case cases[] = {
        {std::nullopt, "Kavrel"},
        {"Kavrel/0.2.3 (Linux x86_64)", "Kavrel/0.2.3 (Linux x86_64)"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        CurlTransport::Options options;
        // Without a value the option keeps its own default, so the first case tests the default
        // and not a copy of it.
        if (c.userAgent)
            options.userAgent = *c.userAgent;
        CurlTransport transport(loop, options);
        auto result =
            exchange(transport, HttpRequest{"GET", server.url("/echo"), {}, std::nullopt, std::nullopt, std::nullopt});
        ASSERT_TRUE(result) << result.error().message;
        auto echoed = nlohmann::json::parse(result->body);
        EXPECT_EQ(echoed["hasUserAgent"], c.sent.has_value()) << c.userAgent.value_or("(default)");
        if (c.sent) {
            EXPECT_EQ(echoed["userAgent"], *c.sent);
        }
    }
}

TEST_F(CurlTransportTest, SendsOneMultipartFilePart) {
    CurlTransport transport(loop);
    // The explicit length is required because the data contains NUL bytes, at which the plain
    // constructor would stop. The 16 bytes are 8 of signature, 2 NULs and 6 letters, so a
    // transport that treated the data as a C string would report size 8.
    std::string png("\x89PNG\r\n\x1a\n\0\0binary", 16);
    HttpRequest request{"POST", server.url("/echo"), {{"Authorization", "Bearer up"}}, std::nullopt,
        FilePart{"file", "cover.png", "image/png", png}, std::nullopt};
    auto result = exchange(transport, std::move(request));
    ASSERT_TRUE(result) << result.error().message;
    auto echoed = nlohmann::json::parse(result->body);
    EXPECT_EQ(echoed["authorization"], "Bearer up");
    // rfind(prefix, 0) only tries position 0, which makes it a prefix test. The boundary itself is
    // chosen per request and cannot be compared.
    EXPECT_EQ(echoed["contentType"].get<std::string>().rfind("multipart/form-data; boundary=", 0), 0u);
    // The extra parentheses keep the commas of the braced list from being read as macro arguments.
    EXPECT_EQ(echoed["files"],
        (nlohmann::json{{"file", {{"filename", "cover.png"}, {"type", "image/png"}, {"size", png.size()}}}}));
}

// The 302 itself has to come back. Had the transport followed it, /echo would have answered with
// 200.
TEST_F(CurlTransportTest, RedirectsAreNotFollowed) {
    CurlTransport transport(loop);
    auto result = exchange(transport, HttpRequest{"GET", server.url("/moved"), {}, std::nullopt, std::nullopt, std::nullopt});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 302);
}

// The tighter of the two limits applies, and a body of exactly that size still fits. With 8192 on
// the transport and 1024 on the request the 4096 bytes fail; with 8192 and 4096 they pass.
TEST_F(CurlTransportTest, AnswerBeyondTheSizeLimitFails) {
    struct Case {
        const char* path;
        std::size_t transportLimit;
        std::optional<std::size_t> requestLimit;
        bool fits;
    };
    const Case cases[] = {
        {"/large", 1024, std::nullopt, false},
        {"/large-chunked", 1024, std::nullopt, false},
        {"/large", 8192, std::nullopt, true},
        {"/large", 8192, 1024, false},          // the request's own limit is tighter
        {"/large-chunked", 8192, 1024, false},
        {"/large", 1024, 8192, false},          // and never widens the transport's
        {"/large", 8192, 4096, true},           // exactly at the limit
    };
    for (const auto& entry : cases) {
        // A new transport per row, because its limit is fixed through the options at construction.
        CurlTransport transport(loop, CurlTransport::Options{entry.transportLimit});
        HttpRequest request{"GET", server.url(entry.path), {}, std::nullopt, std::nullopt, entry.requestLimit};
        auto result = exchange(transport, std::move(request));
        SCOPED_TRACE(std::string(entry.path) + " " + std::to_string(entry.transportLimit));
        if (entry.fits) {
            ASSERT_TRUE(result);
            EXPECT_EQ(result->body.size(), 4096u);
            continue;
        }
        ASSERT_FALSE(result);
        // The server did answer with a status, but an answer cut off by the limit counts as a
        // failure to get one, so no status is reported.
        EXPECT_FALSE(result.error().status);
        EXPECT_EQ(result.error().message, "Die Antwort des Dienstes ist zu groß");
    }
}

TEST_F(CurlTransportTest, NothingListeningIsAFailureWithoutStatus) {
    // A port that was free a moment ago and has no listener now.
    int port = 0;
    {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        // The zeroed structure leaves the port at 0, which asks the system for a free one.
        // getsockname() then tells which port it picked, and close() gives it up without listen()
        // ever having been called.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), length), 0);
        ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port = ntohs(address.sin_port);
        close(fd);
    }
    CurlTransport transport(loop);
    auto result = exchange(transport,
        HttpRequest{"GET", "http://127.0.0.1:" + std::to_string(port) + "/", {}, std::nullopt, std::nullopt, std::nullopt});
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().status);
    // Only the beginning is compared, so that the transport may append details of its own after
    // this text.
    EXPECT_EQ(result.error().message.rfind("Verbindung zum Dienst fehlgeschlagen", 0), 0u) << result.error().message;
}

TEST_F(CurlTransportTest, PlainHttpToAnotherHostIsRefusedBeforeAnyConnection) {
    CurlTransport transport(loop);
    auto result = exchange(transport, HttpRequest{"GET", "http://192.0.2.1/api/v1/users/me", {}, std::nullopt, std::nullopt, std::nullopt});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), (ServiceError{"Unverschlüsselte Verbindungen sind nur zu diesem Rechner erlaubt", std::nullopt}));
}

// A line break would end the Authorization line and turn the rest of the value into a header of
// its own. The request must fail as a whole and not go out with a shortened value.
TEST_F(CurlTransportTest, HeadersWithLineBreaksAreRefused) {
    CurlTransport transport(loop);
    auto result = exchange(transport, HttpRequest{"GET", server.url("/echo"),
                                          {{"Authorization", "Bearer x\r\nX-Injected: 1"}}, std::nullopt, std::nullopt, std::nullopt});
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().status);
}

// refusedAddress() gives a value when the address is refused and none when it is allowed, hence
// the negation below. The rows cover the whole 127.x.x.x range, host names in either case and
// IPv6. Names that merely begin with a loopback name or address must be refused, so a prefix
// comparison would not be enough.
TEST(AddressRuleTest, PlainHttpOnlyToLoopbackAndOnlyHttpSchemes) {
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://api.kavrel.app/api/v1/library", true},
        {"http://127.0.0.1:8080/api/v1", true},
        {"http://127.200.3.4/", true},
        {"http://localhost:9000/", true},
        {"http://LOCALHOST/", true},
        {"http://[::1]:8080/", true},
        {"http://api.kavrel.app/", false},
        {"http://127.0.0.1.evil.test/", false},
        {"http://localhost.evil.test/", false},
        {"http://10.0.0.1/", false},
        {"http://[::ffff:127.0.0.1]/", false},
        {"ftp://127.0.0.1/", false},
        {"file:///etc/passwd", false},
        {"not a url", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(!refusedAddress(c.url).has_value(), c.allowed) << c.url;
}

TEST_F(CurlTransportTest, DestroyingTheTransportDropsRequestsInFlight) {
    bool called = false;
    {
        CurlTransport transport(loop);
        transport.start(HttpRequest{"GET", server.url("/held"), {}, std::nullopt, std::nullopt, std::nullopt},
            [&](Result<HttpResponse>) { called = true; });
        // Waiting until the handler has the request makes sure that it is truly in flight when the
        // scope ends and destroys the transport.
        ASSERT_TRUE(server.waitUntilHeld());
    }
    server.release();
    // The condition is never true, so the loop runs for the full 100 ms and gives a stray
    // completion time to appear.
    loop.runUntil([] { return false; }, 100ms);
    EXPECT_FALSE(called);
}

TEST_F(CurlTransportTest, CompletionsPostedButNotYetRunAreDroppedWithTheTransport) {
    bool called = false;
    {
        CurlTransport transport(loop);
        // Plain HTTP to a foreign host is refused without any network traffic, so the completion
        // is due on the loop right away. The transport is gone before the loop runs, and the
        // callback must go with it.
        transport.start(HttpRequest{"GET", "http://example.test/", {}, std::nullopt, std::nullopt, std::nullopt},
            [&](Result<HttpResponse>) { called = true; });
    }
    loop.runPending();
    EXPECT_FALSE(called);
}

} // namespace
} // namespace kavrel
