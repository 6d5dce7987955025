/*
 * Holds the built-in OpenAPI document and the running service to each other. One test looks at the
 * document alone: its version, references and path parameters. The others start a service and
 * compare its routes with the documented paths, probe the documented operations without a token,
 * compare the served copy, and play through a chain of requests. In that chain call() records each
 * answer, and checkAnswers() hands the records and the served document to a Python script at the
 * end. The chain is ordered: later requests use ids and state left by earlier ones.
 */
#include "server/api/openapi_routes.h"

#include "server/http/router.h"
#include "server/media/media_store.h"
#include "server/testing/service_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace kavrel::server {
namespace {

// Parsed on the first call and kept for the whole run, so references and iterators into it stay
// valid in the helpers and loops below.
const nlohmann::json& document() {
    static const nlohmann::json parsed = nlohmann::json::parse(openApiDocument());
    return parsed;
}

// The keys of a path item that the token test treats as operations; it passes over other keys,
// such as shared "parameters".
constexpr const char* kMethodNames[] = {"get", "post", "put", "patch", "delete"};

// Lower case, because the document keys its operations that way and the results are compared as
// strings.
std::string methodName(Method method) {
    switch (method) {
    case Method::Get:
        return "get";
    case Method::Post:
        return "post";
    case Method::Put:
        return "put";
    case Method::Patch:
        return "patch";
    case Method::Delete:
        return "delete";
    }
    // Matches no key of the document, so a route with an unhandled method turns up as undocumented
    // instead of passing unnoticed.
    return "?";
}

// A router pattern in the document's syntax: "/media/:id" and "/uploads/*path" become "/media/{id}" and
// "/uploads/{path}".
std::string documentedPath(const std::string& pattern) {
    std::string path;
    bool inParameter = false;
    // For "/media/:id/comments" the colon after the slash writes "{", "id" is copied, and the next
    // slash first writes "}", giving "/media/{id}/comments".
    for (const char character : pattern) {
        // The brace has to close before the slash is copied, and the flag must be cleared so that
        // a following segment can open a parameter of its own.
        if (inParameter && character == '/') {
            path += '}';
            inParameter = false;
        }
        // A marker counts only directly after a slash; a colon or star inside a segment is copied
        // as ordinary text.
        if (!inParameter && (character == ':' || character == '*') && !path.empty() && path.back() == '/') {
            path += '{';
            inParameter = true;
            continue;
        }
        path += character;
    }
    if (inParameter)
        path += '}';
    return path;
}

// A path that reaches the route: every parameter filled with "1".
std::string concretePath(const std::string& documented) {
    std::string path;
    bool inParameter = false;
    // "/groups/{id}/posts" becomes "/groups/1/posts": the "1" is written at the opening brace and
    // the name is dropped up to the closing one.
    for (const char character : documented) {
        if (character == '{') {
            path += '1';
            inParameter = true;
        } else if (character == '}') {
            inParameter = false;
        } else if (!inParameter) {
            path += character;
        }
    }
    return path;
}

// An operation's own "security" replaces the document-wide one, so an empty list there makes the
// operation public.
bool needsToken(const nlohmann::json& operation) {
    const auto security = operation.find("security");
    // The two branches differ in kind, so the result is a temporary copy, which the reference
    // keeps alive to the end of the function. With neither entry present it is null, which
    // iterates zero times and yields false.
    const auto& requirements = security != operation.end() ? *security : document().value("security", nlohmann::json());
    for (const auto& requirement : requirements)
        if (requirement.contains("bearerAuth"))
            return true;
    return false;
}

// Every "$ref" below `node` whose target is missing.
void collectBrokenRefs(const nlohmann::json& node, std::vector<std::string>& broken) {
    if (node.is_object()) {
        if (const auto ref = node.find("$ref"); ref != node.end()) {
            // A "$ref" that is not a string becomes an empty text, which fails the "#/" test and
            // is reported as broken.
            const auto text = ref->is_string() ? ref->get<std::string>() : std::string();
            // Dropping the "#" leaves a JSON pointer: "#/components/schemas/Media" is looked up as
            // "/components/schemas/Media". A reference to another file does not begin with "#/"
            // and counts as broken too.
            if (!text.starts_with("#/") || !document().contains(nlohmann::json::json_pointer(text.substr(1))))
                broken.push_back(ref->dump());
        }
        // Goes on into the values next to a "$ref" as well, so one broken reference does not hide
        // others deeper down.
        for (const auto& [key, value] : node.items())
            collectBrokenRefs(value, broken);
    } else if (node.is_array()) {
        for (const auto& value : node)
            collectBrokenRefs(value, broken);
    }
}

TEST(OpenApiDocumentTest, IsOpenApi3WithEveryReferenceResolved) {
    const auto& doc = document();
    // Has to stop the test here, since value() throws on JSON that is not an object.
    ASSERT_TRUE(doc.is_object());
    ASSERT_TRUE(doc.value("openapi", std::string()).starts_with("3.0."))
        << doc.value("openapi", nlohmann::json()).dump();
    EXPECT_TRUE(doc["info"].contains("title"));
    EXPECT_EQ(doc["components"]["securitySchemes"]["bearerAuth"]["scheme"], "bearer");

    std::vector<std::string> broken;
    collectBrokenRefs(doc, broken);
    EXPECT_TRUE(broken.empty()) << ::testing::PrintToString(broken);

    for (const auto& [path, item] : doc["paths"].items())
        for (const auto& [method, operation] : item.items()) {
            EXPECT_FALSE(operation["responses"].empty()) << method << " " << path;
            // Each "{name}" of the path is a declared path parameter.
            for (auto open = path.find('{'); open != std::string::npos; open = path.find('{', open + 1)) {
                // In "/groups/{id}/posts" the braces are at 8 and 11, so the name is 11 - 8 - 1 =
                // 2 characters from position 9: "id".
                const auto name = path.substr(open + 1, path.find('}', open) - open - 1);
                bool declared = false;
                for (const auto& parameter : operation.value("parameters", nlohmann::json::array()))
                    declared = declared || (parameter["in"] == "path" && parameter["name"] == name);
                EXPECT_TRUE(declared) << method << " " << path << " lacks the path parameter " << name;
            }
        }
}

// Each test gets two ordinary users, a moderator and one catalogue title, created anew in SetUp().
// Tests send requests through call() when the answer's shape is to be checked, and through the
// plain request helpers otherwise.
class OpenApiTest : public testing::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // A skip or fatal failure in the base set-up only returns from that function, so it has to
        // be asked for here before the service is used.
        if (IsSkipped() || HasFailure())
            return;
        m_soraId = createUser("sora@example.com", "a long password", UserRole::User, "sora");
        m_kaiId = createUser("kai@example.com", "a long password", UserRole::User, "kai");
        m_sora = login("sora@example.com", "a long password").accessToken;
        m_kai = login("kai@example.com", "a long password").accessToken;
        m_moderator = signedInUser("mira@example.com", UserRole::Moderator).accessToken;
        // The title is written through the store instead of the API, so the tests have a catalogue
        // entry without going through submission and approval. Its id is kept as text because it
        // only goes into paths and bodies.
        MediaStore media(service().database());
        m_title = media
                      .create({.type = "ANIME",
                          .animeFormat = "SERIES",
                          .originalTitle = "Sousou no Frieren",
                          .translations = {{"de", "Frieren", "Nach dem Sieg über den Dämonenkönig."}},
                          .releaseYear = 2023,
                          .studio = "Madhouse",
                          .genreSlugs = {"fantasy"},
                          .seasons = {{1, 28}}})
                      .text();
    }

    // Sends the request, expects `status`, and keeps the answer for the check against `documented`.
    nlohmann::json call(const std::string& method, const std::string& documented, const std::string& path, int status,
        const std::string& token = {}, const std::optional<nlohmann::json>& body = std::nullopt) {
        // Without a body an empty string is sent, which is not the same as the empty object some
        // calls pass on purpose.
        const auto reply = send(method, path, body ? body->dump() : std::string(), token);
        // Not fatal, so after an unexpected status the answer is still recorded and the chain runs
        // on.
        EXPECT_EQ(reply.status, status) << method << " " << path << ": " << reply.body;
        // The templated path is stored, not the one requested: "/api/v1/media/{id}" is the key
        // under which the document describes the answer.
        m_answers.push_back(
            {{"method", method}, {"path", documented}, {"status", reply.status}, {"body", reply.json()}});
        return reply.json();
    }

    // The recorded answers checked against the served document; the checker's complaints, empty when all fit.
    std::string checkAnswers() {
        const auto served = get("/api/v1/openapi.json");
        const auto documentFile = dataDir() / "openapi.json";
        const auto answersFile = dataDir() / "answers.json";
        // Each stream is a temporary that closes at the end of its statement, so both files are
        // completely written before the script starts.
        std::ofstream(documentFile) << served.body;
        std::ofstream(answersFile) << m_answers.dump();
        // Joining stderr to stdout puts a Python traceback into the complaints; the quotes hold
        // paths with spaces together.
        const auto command = std::string("/usr/bin/python3 '") + KAVREL_OPENAPI_CHECK_SCRIPT + "' '"
            + documentFile.string() + "' '" + answersFile.string() + "' 2>&1";
        std::string output;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe)
            return "could not run " + command;
        char buffer[4096];
        // Reads until the script closes its end, since closing the pipe early could cut off a
        // script that is still writing.
        while (const auto count = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, count);
        const int status = pclose(pipe);
        // An empty result means that all answers fit, so a script that fails without printing
        // needs a text of its own.
        if (status != 0 && output.empty())
            output = "the checker failed (is python3-jsonschema installed?)";
        return status == 0 ? std::string() : output;
    }

    UserId m_soraId;
    UserId m_kaiId;
    std::string m_sora;
    std::string m_kai;
    std::string m_moderator;
    std::string m_title;
    // Starts as an array so that it is written as "[]" and not "null" when nothing was recorded.
    nlohmann::json m_answers = nlohmann::json::array();
};

TEST_P(OpenApiTest, DocumentsExactlyTheRoutesTheServiceAnswers) {
    std::set<std::string> routed;
    for (const auto& route : service().router().routes())
        routed.insert(methodName(route.method) + " " + documentedPath(route.pattern));

    std::set<std::string> documented;
    for (const auto& [path, item] : document()["paths"].items())
        for (const auto& [method, operation] : item.items())
            if (method != "parameters" && method != "summary" && method != "description" && method != "servers")
                documented.insert(method + " " + path);

    // Both differences are taken, one for each direction of a mismatch. std::set_difference needs
    // sorted input, which the sets provide.
    std::vector<std::string> undocumented;
    std::vector<std::string> unrouted;
    std::set_difference(routed.begin(), routed.end(), documented.begin(), documented.end(),
        std::back_inserter(undocumented));
    std::set_difference(documented.begin(), documented.end(), routed.begin(), routed.end(),
        std::back_inserter(unrouted));
    EXPECT_TRUE(undocumented.empty()) << "routes missing from the document: " << ::testing::PrintToString(undocumented);
    EXPECT_TRUE(unrouted.empty()) << "documented but not routed: " << ::testing::PrintToString(unrouted);
    // The set merges equal entries, so fewer entries than routes means that two routes share a
    // method and documented path.
    EXPECT_EQ(routed.size(), service().router().routes().size()) << "a route is registered twice";
}

TEST_P(OpenApiTest, BearerTokenIsNeededWhereDocumented) {
    for (const auto& [path, item] : document()["paths"].items())
        for (const char* method : kMethodNames) {
            if (!item.contains(method))
                continue;
            std::string upper(method);
            // Takes unsigned char because std::toupper is undefined for negative values.
            std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
            // No token is sent. The empty object keeps login and refresh at their missing required
            // fields, before they could answer 401 for wrong credentials or a refused token.
            const auto reply = send(upper, concretePath(path), "{}");
            // A public operation may still refuse this made-up request, with 404 for instance;
            // only 401 contradicts the document.
            if (needsToken(item[method]))
                EXPECT_EQ(reply.status, 401) << method << " " << path << ": " << reply.body;
            else
                EXPECT_NE(reply.status, 401) << method << " " << path << " is documented public: " << reply.body;
        }
}

TEST_P(OpenApiTest, ServesTheBuiltInDocument) {
    const auto reply = get("/api/v1/openapi.json");
    ASSERT_EQ(reply.status, 200);
    EXPECT_TRUE(reply.header("Content-Type").starts_with("application/json")) << reply.header("Content-Type");
    // Compared as parsed JSON, so whitespace and key order make no difference.
    EXPECT_EQ(reply.json(), document());
}

TEST_P(OpenApiTest, AnswersMatchTheirDocumentedSchemas) {
    const auto title = "/api/v1/media/" + m_title;
    const std::string ongoing = "/api/v1/admin/ongoing-release/" + m_title;

    // Sign-in and the own account, with refusals of one and of several texts.
    call("POST", "/api/v1/auth/login", "/api/v1/auth/login", 200, {},
        nlohmann::json{{"email", "sora@example.com"}, {"password", "a long password"}});
    call("POST", "/api/v1/auth/login", "/api/v1/auth/login", 401, {},
        nlohmann::json{{"email", "sora@example.com"}, {"password", "not the password"}});
    call("GET", "/api/v1/users/me", "/api/v1/users/me", 401);
    call("GET", "/api/v1/auth/sessions", "/api/v1/auth/sessions", 200, m_sora);
    call("DELETE", "/api/v1/auth/sessions/{id}", "/api/v1/auth/sessions/999999", 404, m_sora);
    // Sent as Kai, so that Sora's sign-ins, which later calls depend on, are left alone.
    call("POST", "/api/v1/auth/sessions/end-others", "/api/v1/auth/sessions/end-others", 200, m_kai);
    call("PATCH", "/api/v1/users/me/settings", "/api/v1/users/me/settings", 400, m_sora,
        nlohmann::json{{"language", "xx"}, {"skin", "no-such-skin"}});
    // Makes the profile public before it is fetched and searched for below without a token.
    call("PATCH", "/api/v1/users/me/profile", "/api/v1/users/me/profile", 200, m_sora,
        nlohmann::json{{"displayName", "Sora"}, {"isPublic", true}});
    call("GET", "/api/v1/users/me", "/api/v1/users/me", 200, m_sora);
    call("GET", "/api/v1/users/{id}/public", "/api/v1/users/" + m_soraId.text() + "/public", 200);
    call("GET", "/api/v1/users/search", "/api/v1/users/search?q=sor", 200);

    // Catalogue, library and comments.
    call("GET", "/api/v1/media/search", "/api/v1/media/search?q=Frieren", 200);
    call("GET", "/api/v1/media/{id}", title, 200);
    call("GET", "/api/v1/media/{id}", "/api/v1/media/999999", 404);
    call("GET", "/api/v1/genres", "/api/v1/genres", 200);
    // Sora's library has to hold the title before the season is activated, because a notification
    // for her is expected afterwards.
    call("PUT", "/api/v1/library/{id}", "/api/v1/library/" + m_title, 200, m_sora, nlohmann::json::object());
    call("PUT", "/api/v1/library/{id}", "/api/v1/library/" + m_title, 200, m_sora,
        nlohmann::json{{"status", "WAITING_SEASON"}});
    call("POST", "/api/v1/media/{id}/comments", title + "/comments", 201, m_sora, nlohmann::json{{"content", "Schön"}});
    call("GET", "/api/v1/media/{id}/comments", title + "/comments", 200);

    // An airing season: the moderator's record, the library's ongoing info and the notification it sends.
    call("POST", "/api/v1/admin/ongoing-release/{id}/activate", ongoing + "/activate", 200, m_moderator,
        nlohmann::json{{"episodesNow", 3}, {"releaseWeekday", 2}, {"releaseTime", "18:00"}});
    call("GET", "/api/v1/admin/ongoing-release/{id}", ongoing, 200, m_moderator);
    call("GET", "/api/v1/library", "/api/v1/library", 200, m_sora);
    call("GET", "/api/v1/library", "/api/v1/library?status=NOPE", 400, m_sora);
    const auto notifications = call("GET", "/api/v1/notifications", "/api/v1/notifications", 200, m_sora);
    // An empty list would fit the schema without a single notification having been checked.
    EXPECT_FALSE(notifications.empty()) << "no notification to check";
    call("GET", "/api/v1/notifications/unread-count", "/api/v1/notifications/unread-count", 200, m_sora);

    // A submission through review into the feed.
    const auto draft = call("POST", "/api/v1/submissions", "/api/v1/submissions", 201, m_sora,
        nlohmann::json{{"type", "MOVIE"}, {"originalTitle", "Kimi no Na wa"}, {"releaseYear", 2016}});
    // The fallback "0" lets a failed creation show up as wrong statuses in the calls that follow,
    // instead of an exception for the missing id.
    const auto submission = "/api/v1/submissions/" + draft.value("id", std::string("0"));
    call("POST", "/api/v1/submissions/{id}/submit", submission + "/submit", 200, m_sora);
    // The same listing is requested by an ordinary user and by a moderator, so both the refusal
    // and the list are checked.
    call("GET", "/api/v1/admin/submissions", "/api/v1/admin/submissions", 403, m_sora);
    call("GET", "/api/v1/admin/submissions", "/api/v1/admin/submissions", 200, m_moderator);
    call("POST", "/api/v1/admin/submissions/{id}/approve",
        "/api/v1/admin/submissions/" + draft.value("id", std::string("0")) + "/approve", 200, m_moderator,
        nlohmann::json::object());
    call("GET", "/api/v1/community/feed", "/api/v1/community/feed", 200);

    // Friends and a group. Only public profiles can be asked.
    ASSERT_EQ(patch("/api/v1/users/me/profile", {{"isPublic", true}}, m_kai).status, 200);
    const auto request = call("POST", "/api/v1/friends/request", "/api/v1/friends/request", 201, m_sora,
        nlohmann::json{{"userId", m_kaiId.text()}});
    call("GET", "/api/v1/friends/requests", "/api/v1/friends/requests", 200, m_kai);
    // Accepted by Kai, who received the request, with the id from the answer Sora got.
    call("POST", "/api/v1/friends/{id}/accept",
        "/api/v1/friends/" + request.value("friendshipId", std::string("0")) + "/accept", 200, m_kai);
    call("GET", "/api/v1/friends", "/api/v1/friends", 200, m_sora);
    // The null description checks that the document allows null where the group is returned.
    const auto group = call("POST", "/api/v1/groups", "/api/v1/groups", 201, m_sora,
        nlohmann::json{{"name", "Serienabend"}, {"description", nullptr}});
    const auto groupPath = "/api/v1/groups/" + group.value("id", std::string("0"));
    call("POST", "/api/v1/groups/{id}/members", groupPath + "/members", 201, m_sora,
        nlohmann::json{{"userId", m_kaiId.text()}});
    call("POST", "/api/v1/groups/{id}/posts", groupPath + "/posts", 201, m_kai,
        nlohmann::json{{"mediaTitleId", m_title}, {"note", "Heute Abend?"}});
    call("GET", "/api/v1/groups/{id}", groupPath, 200, m_sora);
    call("GET", "/api/v1/groups/{id}/posts", groupPath + "/posts", 200, m_sora);

    call("GET", "/api/v1/health", "/api/v1/health", 200);

    // Runs once after the whole chain, so a single start of the script covers all recorded
    // answers.
    const auto complaints = checkAnswers();
    EXPECT_TRUE(complaints.empty()) << complaints;
}

// The TEST_P cases above run only through an instantiation; the plain document test does not need
// one.
KAVREL_ON_EVERY_BACKEND(OpenApiTest);

} // namespace
} // namespace kavrel::server
