/*
 * Checks route matching and dispatch in-process first, then real HttpServer objects over loopback
 * sockets, and last the assembled service through ServiceTest. The router tests go through
 * dispatched(), which folds the status into the JSON body so that one value carries the whole
 * reply. The server tests register handlers on a local Router, bind to port 0 and run the server
 * on a second thread, mostly through RunningServer. Their handlers therefore run on other threads
 * than the assertions, and whatever a handler captures by reference must be declared before the
 * server so that it outlives it.
 */
#include "server/http/router.h"

#include "server/db/soci.h"
#include "server/http/http_request.h"
#include "server/http/http_server.h"
#include "server/testing/service_fixture.h"

#include <httplib.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <soci/sqlite3/soci-sqlite3.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>

namespace kavrel::server {
namespace {

// Echoes both "id" and "path"; param() gives empty text for the one a route lacks, so the same
// handler serves ":id" and "*path" routes. The name is captured by value because the router keeps
// the handler after this call returns.
Handler answering(std::string name) {
    return [name](RequestContext& context) {
        return Answer::json({{"route", name}, {"id", context.param("id")}, {"path", context.param("path")}});
    };
}

// Refusals come back from dispatch as ordinary answers, so they take the same way as successes: an
// unknown path yields {"message": "Nicht gefunden", "status": 404}. The body has to be a JSON
// object, and a "status" key of its own would be overwritten.
nlohmann::json dispatched(const Router& router, Method method, const std::string& path) {
    HttpRequest request;
    request.method = method;
    request.path = path;
    const auto answer = router.dispatch(request);
    auto body = nlohmann::json::parse(answer.body());
    body["status"] = answer.status();
    return body;
}

TEST(Router, PrefersLiteralSegmentsOverParameters) {
    Router router;
    // The parameter route is registered first on purpose: if registration order decided,
    // "/media/search" would reach "title" with the id "search".
    router.get("/media/:id", answering("title"));
    router.get("/media/search", answering("search"));
    EXPECT_EQ(dispatched(router, Method::Get, "/api/v1/media/search")["route"], "search");
    EXPECT_EQ(dispatched(router, Method::Get, "/api/v1/media/7")["route"], "title");
    EXPECT_EQ(dispatched(router, Method::Get, "/api/v1/media/7")["id"], "7");
}

TEST(Router, RestParameterTakesTheRemainingSegments) {
    Router router;
    router.addRoute(Method::Get, "/uploads/*path", answering("upload"));
    // The rest parameter keeps its inner slash, so the two segments arrive as the single value
    // "covers/a.png". In the next check nothing follows "/uploads", and a rest needs at least one
    // segment, hence 404.
    EXPECT_EQ(dispatched(router, Method::Get, "/uploads/covers/a.png")["path"], "covers/a.png");
    EXPECT_EQ(dispatched(router, Method::Get, "/uploads")["status"], 404);
}

TEST(Router, TellsUnknownPathsFromUnsupportedMethods) {
    Router router;
    router.get("/notifications", answering("list"));
    const auto unknown = dispatched(router, Method::Get, "/api/v1/notification");
    EXPECT_EQ(unknown["status"], 404);
    EXPECT_EQ(unknown["message"], "Nicht gefunden");
    // The path matches and only GET is registered for it, which makes this 405. The two checks
    // after it are 404 because the path itself fails: a trailing slash is not ignored, and get()
    // registers below "/api/v1" only.
    EXPECT_EQ(dispatched(router, Method::Delete, "/api/v1/notifications")["status"], 405);
    EXPECT_EQ(dispatched(router, Method::Get, "/api/v1/notifications/")["status"], 404);
    EXPECT_EQ(dispatched(router, Method::Get, "/notifications")["status"], 404);
}

TEST(Router, DispatchRunsAContinuationInline) {
    Router router;
    router.get("/later", [](RequestContext& context) -> Answer {
        // The context lives only as long as the handler call, while the continuation runs after it
        // has returned, so anything needed later has to be copied out. This route has no ":id", so
        // the text is empty here.
        const std::string id(context.param("id"));
        // The continuation answers with another continuation, for a different kind of work.
        // Dispatch has to keep running them until a finished answer appears; the 201 from the
        // innermost one shows that it did.
        return Answer::later(Work::PasswordCheck, {LaneClass::Stranger, "lane"},
            [id] { return Answer::later(Work::Images, {}, [id] { return Answer::json({{"route", "later"}}, 201); }); });
    });
    const auto body = dispatched(router, Method::Get, "/api/v1/later");
    EXPECT_EQ(body["route"], "later");
    EXPECT_EQ(body["status"], 201);
}

TEST(ParseId, AcceptsOnlyPlainPositiveNumbers) {
    // The bound is tighter than the type: the 19-digit 1234567890123456789 is below the int64
    // maximum of 9223372036854775807 and is still refused, while 18 digits pass. Zero is refused
    // too, since ids are positive.
    EXPECT_EQ(parseId("1"), 1);
    EXPECT_EQ(parseId("123456789012345678"), 123456789012345678);
    for (const auto* text : {"", "0", "-1", "+1", "1a", "a1", " 1", "1.0", "1234567890123456789", "0x10"})
        EXPECT_FALSE(parseId(text)) << text;
}

TEST(HttpServer, AnswersUnexpectedExceptionsWithAPlainJson500) {
    Router router;
    // The exception text stands for internal detail. The body is compared as a whole below, so any
    // part of this text in the reply would fail the test.
    router.get("/boom", [](RequestContext&) -> Answer { throw std::runtime_error("SELECT secret FROM inner"); });
    HttpServer server(router, {});
    // Port 0 lets the system pick a free port, which bind returns; a fixed number could collide
    // with another process.
    const int port = server.bind("127.0.0.1", 0);
    std::thread serving([&] { server.run(); });
    while (!server.isRunning())
        std::this_thread::yield();

    httplib::Client client("127.0.0.1", port);
    const auto result = client.Get("/api/v1/boom");
    // The thread is joined before the first ASSERT, because a failed ASSERT returns from the test,
    // and destroying a std::thread that is still joinable terminates the process.
    server.stop();
    serving.join();

    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 500);
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(nlohmann::json::parse(result->body), nlohmann::json({{"message", "Interner Serverfehler"}}));
}

// Runs a server for one test on a thread of its own.
class RunningServer {
public:
    RunningServer(const Router& router, HttpSettings settings) : m_server(router, std::move(settings)) {
        // Binding happens before the thread starts, so the port is known as soon as the
        // constructor returns. The thread uses `this`, so the object must stay where it was built.
        m_port = m_server.bind("127.0.0.1", 0);
        m_thread = std::thread([this] { m_server.run(); });
    }
    ~RunningServer() {
        // stop() makes run() return, which the join waits for. Only then may the members go, as
        // the thread works on m_server until its end.
        m_server.stop();
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    HttpServer m_server;
    int m_port = 0;
    std::thread m_thread;
};

TEST(HttpServer, AnswersAFullDiskWith507AndAGermanMessage) {
    // The process id keeps test processes that run at the same time out of each other's folders.
    const auto folder = std::filesystem::temp_directory_path() / ("kavrel-full-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        // A database that may not grow past a few pages fails its writes as on a full disk.
        soci::session sql(*soci::factory_sqlite3(), "db=" + (folder / "full.db").string());
        sql << "CREATE TABLE notes (text TEXT)";
        // The limit is set after the table exists, so only the insert can hit it. With SQLite's
        // default pages of 4096 bytes, four pages hold 16 KiB, far less than the 64 KiB text
        // written below.
        sql << "PRAGMA max_page_count = 4";
        Router router;
        router.post("/notes", [&sql](RequestContext&) -> Answer {
            // Named: SOCI runs the statement when the full expression ends, after its temporaries are gone.
            const std::string text(64 * 1024, 'x');
            sql << "INSERT INTO notes (text) VALUES (:text)", soci::use(text);
            return Answer::json({{"saved", true}});
        });
        // The second way a full disk shows itself: no database error, but a filesystem_error
        // carrying no_space_on_device. Both have to end in the same 507 and message.
        router.post("/covers", [&folder](RequestContext&) -> Answer {
            throw std::filesystem::filesystem_error(
                "cannot write the cover", folder / "cover.png", std::make_error_code(std::errc::no_space_on_device));
        });
        // Declared last in this block, so it stops before the router and the SQL session its
        // handlers refer to are destroyed; the folder is removed only after the block has closed
        // the database.
        RunningServer server(router, {});
        httplib::Client client("127.0.0.1", server.port());
        for (const char* path : {"/api/v1/notes", "/api/v1/covers"}) {
            const auto result = client.Post(path, "{}", "application/json");
            ASSERT_TRUE(result) << path;
            EXPECT_EQ(result->status, 507) << path;
            EXPECT_EQ(nlohmann::json::parse(result->body),
                nlohmann::json({{"message", "Der Speicher des Dienstes ist voll. Bitte später erneut versuchen."}}))
                << path;
        }
    }
    std::filesystem::remove_all(folder);
}

TEST(HttpServer, RunsAContinuationOnThePasswordPoolAndRefusesWhenItsLaneClassIsFull) {
    // The handler and its continuation use these by reference from server threads, so they stand
    // before the server, whose destructor joins its thread while they still exist.
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::atomic<int> running{0};
    Router router;
    router.post("/check", [&](RequestContext& context) -> Answer {
        const auto name = context.query("name").value_or("");
        if (name == "refused-early")
            return ApiError::badRequest("früh abgelehnt");
        // Each name gets a lane key of its own, such as "address a", so a refusal further down
        // cannot come from a limit on a single lane. The name is copied because the context is
        // gone when the continuation runs.
        return Answer::later(Work::PasswordCheck, {LaneClass::Stranger, "address " + name}, [&, name]() -> Answer {
            if (name == "boom")
                throw std::runtime_error("SELECT secret FROM inner");
            // Counted only past the "boom" branch, so the earlier failing request leaves it at 0,
            // and a value of 1 means that a check now holds the only password thread.
            ++running;
            std::unique_lock lock(mutex);
            // The predicate covers spurious wake-ups and also a check that starts after the
            // release, which then does not wait at all.
            changed.wait(lock, [&] { return released; });
            return Answer::json({{"checked", name}}, 201).withHeader("Cache-Control", "no-store");
        });
    });
    HttpSettings settings;
    // One thread and a queue setting of 0 make the pool as small as the test needs: with one check
    // held, a single further one finds a place.
    settings.passwordThreads = 1;
    settings.passwordQueue = 0;
    RunningServer server(router, settings);
    // Setting the flag under the mutex means a check cannot test it, miss the change and then
    // sleep through the notification. Running this twice, here by hand and again at the end of the
    // test, does no harm.
    const auto release = [&] {
        {
            std::lock_guard lock(mutex);
            released = true;
        }
        changed.notify_all();
    };
    // Also when an assertion ends the test early: the server's end waits for the check that is held.
    const std::unique_ptr<void, std::function<void(void*)>> releasedAtEnd(&released, [&](void*) { release(); });
    // Each call builds a client of its own, since several calls run at once on different threads.
    // The long read timeout is for the held checks, which get no reply before the release.
    const auto post = [&server](const std::string& name) {
        httplib::Client client("127.0.0.1", server.port());
        client.set_read_timeout(std::chrono::seconds(30));
        return client.Post("/api/v1/check?name=" + name, "{}", "application/json");
    };

    // The first request is refused by the handler itself and never asks for a continuation; the
    // second throws inside one. An exception there must end in the same plain 500 as one thrown by
    // a handler.
    for (const auto& [name, status, message] : {std::tuple{"refused-early", 400, "früh abgelehnt"},
             std::tuple{"boom", 500, "Interner Serverfehler"}}) {
        const auto result = post(name);
        ASSERT_TRUE(result) << name;
        EXPECT_EQ(result->status, status) << name;
        EXPECT_EQ(nlohmann::json::parse(result->body), nlohmann::json({{"message", message}})) << name;
    }

    // One check runs and one waits; the class has no room for a third, whatever its lane.
    auto first = std::async(std::launch::async, post, "a");
    // Without this wait the second or third request could take the password thread before the
    // first, and the roles below would no longer hold.
    while (running == 0)
        std::this_thread::yield();
    // The next two requests race for the one waiting place, and either may lose. The test
    // therefore finds out which was refused instead of expecting a certain one.
    auto second = std::async(std::launch::async, post, "b");
    auto third = std::async(std::launch::async, post, "c");
    const auto isReady = [](auto& future) {
        return future.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready;
    };
    // Until the release a held or waiting check gets no reply, so the first future to become ready
    // is the refused request.
    while (!isReady(second) && !isReady(third))
        std::this_thread::yield();
    const bool secondRefused = isReady(second);
    auto refused = secondRefused ? second.get() : third.get();
    // get() can be called only once on a future, so the remaining one is moved here and read after
    // the release.
    auto waiting = secondRefused ? std::move(third) : std::move(second);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    EXPECT_EQ(refused->get_header_value("Retry-After"), "1");

    release();
    // Both go through the single thread one after the other. The status 201 and the Cache-Control
    // header were set inside the continuation, so this also checks that they reach the client.
    for (auto* future : {&first, &waiting}) {
        const auto result = future->get();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 201);
        EXPECT_EQ(result->get_header_value("Cache-Control"), "no-store");
    }
}

// The first four 16-bit groups are the 64-bit network: "2001:db8:1:2::1" and the full address
// above it share them and become one group, while a changed fourth group gives another. In "::1"
// those groups are all zero, hence "::/64". IPv4 addresses, and text that is no address, come back
// unchanged.
TEST(AddressGroup, CountsAnIpv6NetworkOf64BitsAsOneClient) {
    const std::pair<const char*, const char*> cases[] = {
        {"203.0.113.7", "203.0.113.7"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},      // the same network as above
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},      // the next one
        {"::1", "::/64"},
        {"fe80::1", "fe80::/64"},
        {"not an address", "not an address"},
    };
    for (const auto& [address, group] : cases)
        EXPECT_EQ(addressGroup(address), group) << address;
}

// Writes a self-signed certificate for 127.0.0.1 and its key (openssl's -newkey argument, e.g. "rsa:2048")
// into `folder`, as cert.pem and key.pem.
void writeCertificate(const std::filesystem::path& folder, const std::string& newKey) {
    std::filesystem::create_directories(folder);
    // `newKey` goes in unquoted so that it can carry further options, as the "ec -pkeyopt ..."
    // caller needs. -nodes leaves the key without a passphrase, and the IP entry in subjectAltName
    // lets a client that connects by address verify the certificate.
    const auto command = "openssl req -x509 -newkey " + newKey + " -nodes -days 2 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout '" + (folder / "key.pem").string() + "' -out '"
        + (folder / "cert.pem").string() + "' 2>/dev/null";
    // A failed ASSERT leaves only this helper, not the test, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(std::system(command.c_str()), 0);
}

TEST(HttpServer, ServesOverTlsWithTheGivenCertificate) {
    const auto folder = std::filesystem::temp_directory_path() / ("kavrel-tls-" + std::to_string(::getpid()));
    ASSERT_NO_FATAL_FAILURE(writeCertificate(folder, "ec -pkeyopt ec_paramgen_curve:prime256v1"));
    const auto certificate = folder / "cert.pem";
    const auto key = folder / "key.pem";

    Router router;
    router.get("/health", [](RequestContext&) { return Answer::json({{"status", "ok"}}); });
    {
        HttpSettings settings;
        settings.tlsCertificate = certificate;
        settings.tlsKey = key;
        RunningServer server(router, settings);

        httplib::SSLClient client("127.0.0.1", server.port());
        // The certificate is self-signed, so it serves as its own authority; with verification on,
        // the request succeeds only if the server presents this very certificate.
        client.set_ca_cert_path(certificate.c_str());
        client.enable_server_certificate_verification(true);
        const auto secured = client.Get("/api/v1/health");
        ASSERT_TRUE(secured);
        EXPECT_EQ(secured->status, 200);
        EXPECT_EQ(secured->body, R"({"status":"ok"})");

        httplib::Client plain("127.0.0.1", server.port());
        // Plain HTTP on the TLS port may end in no reply at all or in an error status; both count,
        // and the timeout keeps a silent connection from holding up the test.
        plain.set_read_timeout(5);
        const auto unsecured = plain.Get("/api/v1/health");
        EXPECT_TRUE(!unsecured || unsecured->status != 200);
    }

    HttpSettings missingKey;
    missingKey.tlsCertificate = certificate;
    missingKey.tlsKey = folder / "absent.pem";
    // A key file that cannot be read has to fail in the constructor, before any port is bound.
    EXPECT_THROW(HttpServer(router, missingKey), std::runtime_error);
    std::filesystem::remove_all(folder);
}

TEST(HttpServer, OffersTls12OnlyWithForwardSecretAeadSuites) {
    // An RSA certificate: with it, key exchange by the certificate's own key would be possible.
    const auto folder = std::filesystem::temp_directory_path() / ("kavrel-tls12-" + std::to_string(::getpid()));
    ASSERT_NO_FATAL_FAILURE(writeCertificate(folder, "rsa:2048"));
    const auto certificate = folder / "cert.pem";
    const auto key = folder / "key.pem";

    Router router;
    router.get("/health", [](RequestContext&) { return Answer::json({{"status", "ok"}}); });
    HttpSettings settings;
    settings.tlsCertificate = certificate;
    settings.tlsKey = key;
    RunningServer server(router, settings);

    struct Case {
        const char* suite;
        bool accepted;
    };
    // Acceptance needs an ECDHE exchange together with an AEAD cipher. The DHE suite at the end
    // has forward secrecy and AEAD as well, yet is expected to fail, so the server's choice is
    // narrower than those two properties.
    const Case cases[] = {
        {"ECDHE-RSA-AES128-GCM-SHA256", true},
        {"ECDHE-RSA-AES256-GCM-SHA384", true},
        {"ECDHE-RSA-CHACHA20-POLY1305", true},
        {"AES128-GCM-SHA256", false},       // key exchange by the certificate's key
        {"AES256-SHA256", false},
        {"ECDHE-RSA-AES128-SHA", false},    // forward secret, but CBC
        {"DHE-RSA-AES128-GCM-SHA256", false},
    };
    for (const auto& testCase : cases) {
        httplib::SSLClient client("127.0.0.1", server.port());
        client.set_ca_cert_path(certificate.c_str());
        client.enable_server_certificate_verification(true);
        // SSL_CTX_set_cipher_list does not govern TLS 1.3 suites. Without this cap the handshake
        // could settle on 1.3 and succeed whatever suite the case names.
        SSL_CTX_set_max_proto_version(client.ssl_context(), TLS1_2_VERSION);
        // Checked because a suite the local OpenSSL does not offer would otherwise look like a
        // refusal by the server.
        ASSERT_EQ(SSL_CTX_set_cipher_list(client.ssl_context(), testCase.suite), 1) << testCase.suite;
        const auto answer = client.Get("/api/v1/health");
        EXPECT_EQ(answer && answer->status == 200, testCase.accepted) << testCase.suite;
    }
    std::filesystem::remove_all(folder);
}

TEST(HttpServer, TakesTheClientAddressFromForwardedForOnlyBehindATrustedProxy) {
    Router router;
    router.get("/address", [](RequestContext& context) { return Answer::json({{"address", context.clientAddress()}}); });
    const httplib::Headers forwarded{{"X-Forwarded-For", "203.0.113.9, 198.51.100.7"}};
    // Both rounds send the same header over the same kind of connection, so only the setting can
    // explain a different address.
    for (const bool trustProxy : {false, true}) {
        HttpSettings settings;
        settings.trustProxy = trustProxy;
        RunningServer server(router, settings);
        httplib::Client client("127.0.0.1", server.port());
        const auto result = client.Get("/api/v1/address", forwarded);
        ASSERT_TRUE(result);
        // The proxy appends the address it saw last; what comes before it the client wrote itself.
        EXPECT_EQ(nlohmann::json::parse(result->body)["address"], trustProxy ? "198.51.100.7" : "127.0.0.1");
    }
}

// Refusals of the HTTP layer as the running service gives them.
class HttpLayerTest : public testing::ServiceTest {};

TEST_P(HttpLayerTest, HealthAnswersOk) {
    const auto reply = get("/api/v1/health");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json(), nlohmann::json({{"status", "ok"}}));
}

TEST_P(HttpLayerTest, RefusesBadBodiesWithJsonMessages) {
    // The message is JSON rather than text because its shape varies: a single problem is a string,
    // several problems are an array, as in the case with two wrong fields.
    struct Case {
        std::string body;
        int status;
        nlohmann::json message;
    };
    const std::vector<Case> cases = {
        {"{\"email\": ", 400, "Ungültiges JSON"}, {"", 400, "Ungültiges JSON"}, {"[1, 2]", 400, "JSON-Objekt erwartet"},
        {std::string("{\"email\": \"") + '\xff' + "\", \"password\": \"x\"}", 400, "Ungültiges JSON"},
        {R"({"email": 5, "password": "x"})", 400, "Feld 'email' muss ein Text sein"},
        {R"({"email": "a@b.c"})", 400, "Feld 'password' fehlt"},
        {R"({"email": null, "password": true})", 400,
            {"Feld 'email' muss ein Text sein", "Feld 'password' muss ein Text sein"}},
        {R"({"email": "a@b.c", "password": ")" + std::string(70 * 1024, 'x') + "\"}", 413, "Anfrage zu groß"},
        {"{\"email\": " + std::string(30000, '[') + std::string(30000, ']') + "}", 400, "JSON zu tief verschachtelt"},
        {"{\"x\": " + std::string(31, '[') + std::string(31, ']') + R"(, "email": "a@b.c", "password": 1})", 400,
            "Feld 'password' muss ein Text sein"}, // 32 levels are still read
    };
    // The nesting cases meet at the limit: the outer object plus 31 arrays makes 32 levels, which
    // are read, so the answer is about the password field, while 30001 levels are refused as too
    // deep. Failure output shows only 60 characters, since some bodies run to tens of thousands.
    for (const auto& testCase : cases) {
        const auto reply = send("POST", "/api/v1/auth/login", testCase.body);
        EXPECT_EQ(reply.status, testCase.status) << testCase.body.substr(0, 60);
        EXPECT_EQ(reply.json(), nlohmann::json({{"message", testCase.message}})) << testCase.body.substr(0, 60);
        EXPECT_EQ(reply.header("Content-Type"), "application/json");
        EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");
    }
}

TEST_P(HttpLayerTest, RefusesBodiesAboveTheUploadLimitWithJson) {
    const auto reply = send("POST", "/api/v1/auth/login", std::string(7 * 1024 * 1024, 'x'));
    EXPECT_EQ(reply.status, 413);
    EXPECT_EQ(reply.json(), nlohmann::json({{"message", "Anfrage zu groß"}}));
    EXPECT_EQ(reply.header("X-Content-Type-Options"), "nosniff");  // refused before any handler ran
}

TEST_P(HttpLayerTest, UnknownRoutesAndMalformedRequestsAnswerJson) {
    const auto unknown = get("/api/v1/does-not-exist");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.json(), nlohmann::json({{"message", "Nicht gefunden"}}));

    const auto wrongMethod = send("DELETE", "/api/v1/health");
    EXPECT_EQ(wrongMethod.status, 405);
    EXPECT_TRUE(wrongMethod.json().contains("message"));

    // Sent as raw bytes, because an HTTP client would not produce such a request line.
    const auto garbage = sendRaw("NONSENSE\r\n\r\n");
    EXPECT_EQ(garbage.status, 400);
    EXPECT_EQ(garbage.json(), nlohmann::json({{"message", "Ungültige Anfrage"}}));

    // Bytes that are not UTF-8 once decoded never reach a handler, the database or an outside catalogue.
    for (const char* target : {"/api/v1/media/search?q=%FF", "/api/v1/media/search?q=%C0%AF",
             "/api/v1/media/search?%ED%A0%80=x", "/api/v1/media/%FE", "/api/v1/health?q=%E6%97"}) {
        // The targets put the bad bytes in a query value, a query name and a path segment, so the
        // check has to cover the whole address.
        const auto refused = get(target);
        EXPECT_EQ(refused.status, 400) << target;
        EXPECT_EQ(refused.json(), nlohmann::json({{"message", "Die Adresse enthält ungültige Zeichen"}})) << target;
    }
    EXPECT_EQ(get("/api/v1/health?q=%C3%BC").status, 200);  // "ü" is text
}

// gtest runs TEST_P bodies only for a suite that is instantiated, so the HttpLayerTest cases
// depend on this line.
KAVREL_ON_EVERY_BACKEND(HttpLayerTest);

} // namespace
} // namespace kavrel::server
