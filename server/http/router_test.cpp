#include "server/http/router.h"

#include "server/http/http_server.h"
#include "server/testing/service_fixture.h"

#include <httplib.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

namespace kavrel::server {
namespace {

Handler answering(std::string name) {
    return [name](RequestContext& context) {
        return Answer::json({{"route", name}, {"id", context.param("id")}, {"path", context.param("path")}});
    };
}

nlohmann::json dispatched(const Router& router, Method method, const std::string& path) {
    const httplib::Request request;
    const auto answer = router.dispatch(method, path, request);
    auto body = nlohmann::json::parse(answer.body());
    body["status"] = answer.status();
    return body;
}

TEST(Router, PrefersLiteralSegmentsOverParameters) {
    Router router;
    router.get("/media/:id", answering("title"));
    router.get("/media/search", answering("search"));
    EXPECT_EQ(dispatched(router, Method::Get, "/api/v1/media/search")["route"], "search");
    EXPECT_EQ(dispatched(router, Method::Get, "/api/v1/media/7")["route"], "title");
    EXPECT_EQ(dispatched(router, Method::Get, "/api/v1/media/7")["id"], "7");
}

TEST(Router, RestParameterTakesTheRemainingSegments) {
    Router router;
    router.addRoute(Method::Get, "/uploads/*path", answering("upload"));
    EXPECT_EQ(dispatched(router, Method::Get, "/uploads/covers/a.png")["path"], "covers/a.png");
    EXPECT_EQ(dispatched(router, Method::Get, "/uploads")["status"], 404);
}

TEST(Router, TellsUnknownPathsFromUnsupportedMethods) {
    Router router;
    router.get("/notifications", answering("list"));
    const auto unknown = dispatched(router, Method::Get, "/api/v1/notification");
    EXPECT_EQ(unknown["status"], 404);
    EXPECT_EQ(unknown["message"], "Nicht gefunden");
    EXPECT_EQ(dispatched(router, Method::Delete, "/api/v1/notifications")["status"], 405);
    EXPECT_EQ(dispatched(router, Method::Get, "/api/v1/notifications/")["status"], 404);
    EXPECT_EQ(dispatched(router, Method::Get, "/notifications")["status"], 404);
}

TEST(ParseId, AcceptsOnlyPlainPositiveNumbers) {
    EXPECT_EQ(parseId("1"), 1);
    EXPECT_EQ(parseId("123456789012345678"), 123456789012345678);
    for (const auto* text : {"", "0", "-1", "+1", "1a", "a1", " 1", "1.0", "1234567890123456789", "0x10"})
        EXPECT_FALSE(parseId(text)) << text;
}

TEST(HttpServer, AnswersUnexpectedExceptionsWithAPlainJson500) {
    Router router;
    router.get("/boom", [](RequestContext&) -> Answer { throw std::runtime_error("SELECT secret FROM inner"); });
    HttpServer server(router, {});
    const int port = server.bind("127.0.0.1", 0);
    std::thread serving([&] { server.run(); });
    while (!server.isRunning())
        std::this_thread::yield();

    httplib::Client client("127.0.0.1", port);
    const auto result = client.Get("/api/v1/boom");
    server.stop();
    serving.join();

    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 500);
    EXPECT_EQ(result->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(nlohmann::json::parse(result->body), nlohmann::json({{"message", "Interner Serverfehler"}}));
}

// Refusals of the HTTP layer as the running service gives them.
class HttpLayerTest : public testing::ServiceTest {};

TEST_P(HttpLayerTest, HealthAnswersOk) {
    const auto reply = get("/api/v1/health");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.json(), nlohmann::json({{"status", "ok"}}));
}

TEST_P(HttpLayerTest, RefusesBadBodiesWithJsonMessages) {
    struct Case {
        std::string body;
        int status;
        nlohmann::json message;
    };
    const std::vector<Case> cases = {
        {"{\"email\": ", 400, "Ungültiges JSON"},
        {"", 400, "Ungültiges JSON"},
        {"[1, 2]", 400, "JSON-Objekt erwartet"},
        {std::string("{\"email\": \"") + '\xff' + "\", \"password\": \"x\"}", 400, "Ungültiges JSON"},
        {R"({"email": 5, "password": "x"})", 400, "Feld 'email' muss ein Text sein"},
        {R"({"email": "a@b.c"})", 400, "Feld 'password' fehlt"},
        {R"({"email": null, "password": true})", 400,
            {"Feld 'email' muss ein Text sein", "Feld 'password' muss ein Text sein"}},
        {R"({"email": "a@b.c", "password": ")" + std::string(70 * 1024, 'x') + "\"}", 413, "Anfrage zu groß"},
        {"{\"email\": " + std::string(30000, '[') + std::string(30000, ']') + "}", 400, "JSON zu tief verschachtelt"},
        {"{\"x\": " + std::string(31, '[') + std::string(31, ']') + R"(, "email": "a@b.c", "password": 1})", 400,
            "Feld 'password' muss ein Text sein"},  // 32 levels are still read
    };
    for (const auto& testCase : cases) {
        const auto reply = send("POST", "/api/v1/auth/login", testCase.body);
        EXPECT_EQ(reply.status, testCase.status) << testCase.body.substr(0, 60);
        EXPECT_EQ(reply.json(), nlohmann::json({{"message", testCase.message}})) << testCase.body.substr(0, 60);
        EXPECT_EQ(reply.header("Content-Type"), "application/json");
    }
}

TEST_P(HttpLayerTest, RefusesBodiesAboveTheUploadLimitWithJson) {
    const auto reply = send("POST", "/api/v1/auth/login", std::string(7 * 1024 * 1024, 'x'));
    EXPECT_EQ(reply.status, 413);
    EXPECT_EQ(reply.json(), nlohmann::json({{"message", "Anfrage zu groß"}}));
}

TEST_P(HttpLayerTest, UnknownRoutesAndMalformedRequestsAnswerJson) {
    const auto unknown = get("/api/v1/does-not-exist");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.json(), nlohmann::json({{"message", "Nicht gefunden"}}));

    const auto wrongMethod = send("DELETE", "/api/v1/health");
    EXPECT_EQ(wrongMethod.status, 405);
    EXPECT_TRUE(wrongMethod.json().contains("message"));

    const auto garbage = sendRaw("NONSENSE\r\n\r\n");
    EXPECT_EQ(garbage.status, 400);
    EXPECT_EQ(garbage.json(), nlohmann::json({{"message", "Ungültige Anfrage"}}));
}

KAVREL_ON_EVERY_BACKEND(HttpLayerTest);

} // namespace
} // namespace kavrel::server
