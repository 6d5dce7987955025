/*
 * Drives the service client without a network and checks what it sends and what its callers get
 * back. A test starts a call, inspects the request recorded by the scripted transport, scripts an
 * answer or a failure, and then runs the manual loop, which delivers the completion into an
 * Outcome. Within a test the calls share one transport, session and loop, so requests are picked
 * by start index or by method and path. An Outcome may be read only after the loop has run. The
 * session tests follow a 401 through the refresh to the repeated request and check the stored
 * tokens at the end.
 */
#include "service_client.h"
#include "service_texts.h"

#include "scripted_transport.h"
#include "session.h"
#include "token_store.h"
#include "ui/loop/manual_loop.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace kavrel {
namespace {

constexpr const char* kOrigin = "https://api.example.test";
// Carries a text of its own, so a test can tell this first 401 from the errors that a refresh or a
// repeat brings later.
constexpr const char* kUnauthorized = R"({"message":"Sitzung abgelaufen"})";
// Both values differ from the "access-1" and "refresh-1" that tests sign in with, which makes a
// replaced token visible.
constexpr const char* kNewTokens = R"({"accessToken":"access-2","refreshToken":"refresh-2"})";

// Holds the outcome of one asynchronous call.
template <typename T>
struct Outcome {
    // Empty until the completion has run, so it has to be checked before it is dereferenced.
    std::optional<Result<T>> result;
    // A second completion would silently overwrite the result; the counter is what reveals it.
    int calls = 0;

    // The returned function keeps a pointer to this object. The Outcome must therefore stay where
    // it is until the completion has run or has been dropped.
    Completion<T> callback() {
        return [this](Result<T> value) {
            ++calls;
            result.emplace(std::move(value));
        };
    }
};

// googletest builds a new fixture for each test, so tokens, recorded requests and a pending
// refresh do not carry over from one test to the next.
class ServiceClientTest : public ::testing::Test {
protected:
    // Writes the tokens straight into the session without a login request, so the first request of
    // the test still has index 0.
    void signIn(const std::string& access, const std::string& refresh) {
        session.setAccessToken(access);
        session.storeRefreshToken(refresh);
    }

    // Puts the token into the header by hand, because sendWithRefresh() does not add the session's
    // token to the first attempt.
    RequestOptions withBearer(const std::string& token) {
        RequestOptions options;
        options.headers.push_back(bearer(token));
        return options;
    }

    // The index counts requests in the order they were started. The result is empty if that
    // request has no Authorization header.
    std::optional<std::string> authorization(std::size_t index) {
        return headerValue(transport.request(index).headers, "Authorization");
    }

    // The order of these members matters: they are constructed from top to bottom and destroyed in
    // reverse, so the loop, the store and the session exist before the objects built on them and
    // outlive them.
    ManualLoop loop;
    ScriptedTransport transport{loop, std::string(kOrigin) + "/api/v1"};
    MemoryTokenStore store;
    Session session{store};
    ServiceClient client{transport, session, kOrigin};
};

TEST_F(ServiceClientTest, SendBuildsTheRequestAndCompletesOnALaterLoopTurn) {
    Outcome<nlohmann::json> outcome;
    RequestOptions options;
    options.method = "PUT";
    // The name is in lower case on purpose: the lookup further down asks for "Content-Type" and
    // must still find this value.
    options.headers = {bearer("t-1"), {"content-type", "text/plain"}};
    options.body = bodyText({{"rating", 7}});
    client.send("/library/42?x=1", options, outcome.callback());

    ASSERT_EQ(transport.requests().size(), 1u);
    const auto& request = transport.request(0);
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.url, "https://api.example.test/api/v1/library/42?x=1");
    EXPECT_EQ(request.body, R"({"rating":7})");
    EXPECT_EQ(headerValue(request.headers, "Authorization"), "Bearer t-1");
    // The caller's header replaces the default of the same name, whatever its case.
    EXPECT_EQ(headerValue(request.headers, "Content-Type"), "text/plain");
    // The bearer and the caller's content type make two. A default added beside the caller's
    // header would make three, which a lookup by name could miss.
    EXPECT_EQ(request.headers.size(), 2u);

    // Only scripts the answer. The completion waits for the next loop turn, so a caller is not
    // re-entered from inside the transport.
    transport.respond(0, 200, R"({"id":"42"})");
    EXPECT_EQ(outcome.calls, 0) << "completion must not run inside respond()";
    loop.runPending();
    // Fatal checks from here on, because the last line dereferences first the optional and then
    // the Result inside it.
    ASSERT_EQ(outcome.calls, 1);
    ASSERT_TRUE(*outcome.result);
    EXPECT_EQ((**outcome.result)["id"], "42");
}

// Default options mean a GET without a body; the content type is added even then.
TEST_F(ServiceClientTest, GetWithoutBodyStillCarriesTheJsonContentType) {
    Outcome<nlohmann::json> outcome;
    client.send("/genres", {}, outcome.callback());
    EXPECT_EQ(transport.request(0).method, "GET");
    EXPECT_FALSE(transport.request(0).body);
    EXPECT_EQ(headerValue(transport.request(0).headers, "Content-Type"), "application/json");
}

// One row of the table: the answer's status and body, and the message the caller must see. The
// name becomes part of the test's name, so it has to be unique and made of letters and digits.
struct RefusalCase {
    const char* name;
    int status;
    const char* body;
    const char* message;
};

// Deriving from the fixture gives the parameterised tests the same client, transport and loop as
// the plain ones.
class RefusalMessageTest : public ServiceClientTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalMessageTest, RefusedAnswerBecomesAnErrorWithMessageAndStatus) {
    const auto& param = GetParam();
    Outcome<nlohmann::json> outcome;
    client.send("/library", {}, outcome.callback());
    transport.respond(0, param.status, param.body);
    loop.runPending();
    ASSERT_TRUE(outcome.result);
    ASSERT_FALSE(*outcome.result);
    // Compares text and status together. The extra parentheses keep the preprocessor from
    // splitting the braces at their comma.
    EXPECT_EQ(outcome.result->error(), (ServiceError{param.message, param.status}));
}

// A list is joined with a comma and a space, a text is taken as it is even when empty, and a
// number is written out, so 7 becomes "7". Without a usable message the status is named instead: a
// 502 with an empty body gives "Fehler 502". A 302 is refused like a 4xx or 5xx.
INSTANTIATE_TEST_SUITE_P(Rules, RefusalMessageTest,
    ::testing::Values(RefusalCase{"List", 400, R"({"message":["Titel fehlt","Typ fehlt"]})", "Titel fehlt, Typ fehlt"},
        RefusalCase{"Text", 403, R"({"message":"Keine Berechtigung"})", "Keine Berechtigung"},
        RefusalCase{"EmptyTextStaysEmpty", 409, R"({"message":""})", ""},
        RefusalCase{"NoMessageMember", 404, R"({"error":"x"})", "Fehler 404"},
        RefusalCase{"NoBody", 502, "", "Fehler 502"},
        RefusalCase{"NotJson", 500, "<html>Bad Gateway</html>", "Fehler 500"},
        RefusalCase{"JsonButNoObject", 400, R"(["a","b"])", "Fehler 400"},
        RefusalCase{"NullMessage", 422, R"({"message":null})", "Fehler 422"},
        RefusalCase{"NumberMessage", 418, R"({"message":7})", "7"},
        RefusalCase{"RedirectIsARefusal", 302, "", "Fehler 302"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// An error without a status means that no usable answer arrived; a refusal by the service carries
// its status.
TEST_F(ServiceClientTest, UnreadableSuccessAnswersAndTransportFailuresCarryNoStatus) {
    // An empty body, plain text, JSON that is cut off and bytes that are not valid UTF-8. Each
    // comes with status 200, so only the parsing can fail.
    for (const char* body : {"", "not json", "{\"a\":", "\xff\xfe"}) {
        Outcome<nlohmann::json> outcome;
        client.send("/genres", {}, outcome.callback());
        // Requests pile up over the iterations, so the one just started is the last in the list.
        transport.respond(transport.requests().size() - 1, 200, body);
        loop.runPending();
        ASSERT_TRUE(outcome.result) << body;
        ASSERT_FALSE(*outcome.result) << body;
        EXPECT_FALSE(outcome.result->error().status) << body;
        EXPECT_FALSE(outcome.result->error().message.empty()) << body;
    }

    Outcome<nlohmann::json> outcome;
    client.send("/genres", {}, outcome.callback());
    // No text was set with setUnreachableText() here, so the transport's own words reach the
    // caller.
    transport.fail(transport.requests().size() - 1, "Verbindung zum Dienst fehlgeschlagen");
    loop.runPending();
    ASSERT_FALSE(*outcome.result);
    EXPECT_EQ(outcome.result->error(), (ServiceError{"Verbindung zum Dienst fehlgeschlagen", std::nullopt}));
}

TEST_F(ServiceClientTest, AServiceOutOfReachIsToldInTheTextTheOwnerGives) {
    std::string language = "en";
    // Captures the variable by reference, so assigning to it later changes the text without
    // setting the function again.
    client.setUnreachableText([&language] { return "unreachable in " + language; });
    struct Case {
        const char* transportText;
        std::string shown;
    };
    // Only the connection failure is replaced by the owner's text. An answer that is too large
    // came from a service that was reached, so its text passes unchanged.
    const std::vector<Case> cases = {
        {kConnectionFailedText, "unreachable in en"},
        {kAnswerTooLargeText, kAnswerTooLargeText},  // not a failure to reach the service
    };
    for (const Case& c : cases) {
        Outcome<nlohmann::json> sent;
        client.send("/genres", {}, sent.callback());
        transport.fail(transport.requests().size() - 1, c.transportText);
        // Uploads build their refusal messages by different rules than send(), so the replacement
        // is checked for them as well.
        Outcome<UploadResult> uploaded;
        client.upload("/uploads/avatars", "t", UploadFile{"a.png", "image/png", "png"}, uploaded.callback());
        transport.fail(transport.requests().size() - 1, c.transportText);
        loop.runPending();
        EXPECT_EQ(sent.result->error(), (ServiceError{c.shown, std::nullopt}));
        EXPECT_EQ(uploaded.result->error(), (ServiceError{c.shown, std::nullopt}));
    }
    // Asked at each failure: it follows a change of language.
    language = "zh";
    Outcome<nlohmann::json> later;
    client.send("/genres", {}, later.callback());
    transport.fail(transport.requests().size() - 1, kConnectionFailedText);
    loop.runPending();
    EXPECT_EQ(later.result->error().message, "unreachable in zh");
}

// --- session recovery ---

TEST_F(ServiceClientTest, ConcurrentUnauthorizedRequestsShareOneRefreshAndRepeatWithTheNewBearer) {
    // Requests 0 and 1 are the refused originals, request 2 is the shared refresh, and requests 3
    // and 4 are the repeats.
    signIn("access-1", "refresh-1");
    Outcome<nlohmann::json> library;
    Outcome<nlohmann::json> notifications;
    client.sendWithRefresh("/library", withBearer("access-1"), library.callback());
    client.sendWithRefresh("/notifications", withBearer("access-1"), notifications.callback());

    // Both refusals are scripted before the loop runs, so the second one meets a refresh that is
    // still unanswered and has to wait for it.
    transport.respond(0, 401, kUnauthorized);
    transport.respond(1, 401, kUnauthorized);
    loop.runPending();
    EXPECT_EQ(transport.countOf("POST", "/auth/refresh"), 1u);
    auto refresh = transport.findPending("POST", "/auth/refresh");
    ASSERT_TRUE(refresh);
    // The token in the body comes from the session; the callers passed only their bearer.
    EXPECT_EQ(nlohmann::json::parse(*transport.request(*refresh).body), (nlohmann::json{{"refreshToken", "refresh-1"}}));
    EXPECT_FALSE(authorization(*refresh)) << "the refresh is sent without a token";
    EXPECT_TRUE(client.refreshPending());

    // This single answer releases both waiting requests.
    transport.respond(*refresh, 200, kNewTokens);
    loop.runPending();
    EXPECT_FALSE(client.refreshPending());
    EXPECT_EQ(session.accessToken(), "access-2");
    // The refresh token is replaced too. Keeping the old one would make the next refresh send a
    // token that has already been exchanged.
    EXPECT_EQ(session.storedRefreshToken(), "refresh-2");

    auto libraryRepeat = transport.findPending("GET", "/library");
    auto notificationsRepeat = transport.findPending("GET", "/notifications");
    ASSERT_TRUE(libraryRepeat && notificationsRepeat);
    EXPECT_EQ(authorization(*libraryRepeat), "Bearer access-2");
    EXPECT_EQ(authorization(*notificationsRepeat), "Bearer access-2");
    // The old bearer is replaced, not joined by a second one.
    EXPECT_EQ(transport.request(*libraryRepeat).headers.size(), 2u);

    // Answered in the opposite order of sending and with different bodies, so completions that
    // were mixed up would show.
    transport.respond(*notificationsRepeat, 200, R"({"n":1})");
    transport.respond(*libraryRepeat, 200, R"([])");
    loop.runPending();
    ASSERT_TRUE(library.result && *library.result);
    ASSERT_TRUE(notifications.result && *notifications.result);
    EXPECT_EQ(**library.result, nlohmann::json::array());
    EXPECT_EQ((**notifications.result)["n"], 1);
    // Two originals, one refresh and two repeats.
    EXPECT_EQ(transport.requests().size(), 5u);
}

// Recovery needs a stored refresh token. Without one the 401 goes straight to the caller, and the
// access token stays, unlike after a failed refresh, which clears the session.
TEST_F(ServiceClientTest, UnauthorizedWithoutStoredRefreshTokenIsRaisedUnchangedAndSessionUntouched) {
    session.setAccessToken("access-1");
    Outcome<nlohmann::json> outcome;
    client.sendWithRefresh("/library", withBearer("access-1"), outcome.callback());
    transport.respond(0, 401, kUnauthorized);
    loop.runPending();
    ASSERT_FALSE(*outcome.result);
    EXPECT_EQ(outcome.result->error(), (ServiceError{"Sitzung abgelaufen", 401}));
    EXPECT_EQ(session.accessToken(), "access-1");
    EXPECT_EQ(transport.requests().size(), 1u);
}

// The session holds a refresh token here, so a refresh would be possible. Neither a 403 nor a lost
// connection may start one, and the tokens must survive both.
TEST_F(ServiceClientTest, OtherFailuresAreNeverAnsweredWithARefresh) {
    signIn("access-1", "refresh-1");
    Outcome<nlohmann::json> refused;
    Outcome<nlohmann::json> unreachable;
    client.sendWithRefresh("/library", withBearer("access-1"), refused.callback());
    client.sendWithRefresh("/genres", {}, unreachable.callback());
    transport.respond(0, 403, R"({"message":"Verboten"})");
    transport.fail(1, "keine Verbindung");
    loop.runPending();
    EXPECT_EQ(refused.result->error(), (ServiceError{"Verboten", 403}));
    EXPECT_EQ(unreachable.result->error(), (ServiceError{"keine Verbindung", std::nullopt}));
    EXPECT_EQ(transport.requests().size(), 2u);
    EXPECT_EQ(session.storedRefreshToken(), "refresh-1");
}

// Once the refresh has succeeded, a failing repeat still ends the session, whatever its status.
// The caller gets the first 401, not the 404 of the repeat.
TEST_F(ServiceClientTest, RepeatThatFailsClearsTheSessionAndRaisesTheFirstUnauthorized) {
    signIn("access-1", "refresh-1");
    Outcome<nlohmann::json> outcome;
    client.sendWithRefresh("/media/7", withBearer("access-1"), outcome.callback());
    transport.respond(0, 401, kUnauthorized);
    loop.runPending();
    // respondTo() reports whether it found a request to answer, so this also proves that the
    // refresh was sent.
    ASSERT_TRUE(transport.respondTo("POST", "/auth/refresh", 200, kNewTokens));
    loop.runPending();
    ASSERT_TRUE(transport.respondTo("GET", "/media/7", 404, R"({"message":"Nicht gefunden"})"));
    loop.runPending();

    ASSERT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.result->error(), (ServiceError{"Sitzung abgelaufen", 401}));
    // The tokens just stored from the refresh are gone as well, not only the old pair.
    EXPECT_FALSE(session.accessToken());
    EXPECT_FALSE(session.storedRefreshToken());
    EXPECT_EQ(transport.requests().size(), 3u);
}

TEST_F(ServiceClientTest, RepeatAnsweredUnauthorizedAgainIsNotRefreshedTwice) {
    signIn("access-1", "refresh-1");
    Outcome<nlohmann::json> outcome;
    client.sendWithRefresh("/library", withBearer("access-1"), outcome.callback());
    transport.respond(0, 401, kUnauthorized);
    loop.runPending();
    transport.respondTo("POST", "/auth/refresh", 200, kNewTokens);
    loop.runPending();
    // Has a different text from the first refusal, so the check below shows which of the two is
    // raised.
    transport.respondTo("GET", "/library", 401, R"({"message":"wieder abgelehnt"})");
    loop.runPending();
    EXPECT_EQ(outcome.result->error(), (ServiceError{"Sitzung abgelaufen", 401}));
    EXPECT_EQ(transport.countOf("POST", "/auth/refresh"), 1u);
    // Nothing is left unanswered: the second 401 started neither another refresh nor another
    // repeat.
    EXPECT_EQ(transport.pendingCount(), 0u);
    EXPECT_FALSE(session.storedRefreshToken());
}

TEST_F(ServiceClientTest, FailedRefreshClearsTheSessionAndEveryWaiterGetsItsOwnUnauthorized) {
    signIn("access-1", "refresh-1");
    Outcome<nlohmann::json> first;
    Outcome<nlohmann::json> second;
    client.sendWithRefresh("/library", withBearer("access-1"), first.callback());
    client.sendWithRefresh("/friends", withBearer("access-1"), second.callback());
    // Each request gets its own text, because each waiter has to be given its own refusal and not
    // that of the request that started the refresh.
    transport.respond(0, 401, R"({"message":"erste"})");
    transport.respond(1, 401, R"({"message":"zweite"})");
    loop.runPending();
    ASSERT_TRUE(transport.respondTo("POST", "/auth/refresh", 401, R"({"message":"Refresh ungültig"})"));
    loop.runPending();

    EXPECT_EQ(first.result->error(), (ServiceError{"erste", 401}));
    EXPECT_EQ(second.result->error(), (ServiceError{"zweite", 401}));
    EXPECT_FALSE(session.accessToken());
    EXPECT_FALSE(session.storedRefreshToken());
    // The pending state has to end on failure too, or later refusals would wait for a refresh that
    // is already over.
    EXPECT_FALSE(client.refreshPending());
    // Two originals and the refresh. Nothing is repeated, since there is no new token to repeat
    // with.
    EXPECT_EQ(transport.requests().size(), 3u);
}

TEST_F(ServiceClientTest, RefreshAnswerWithoutTokensCountsAsAFailedRefresh) {
    signIn("access-1", "refresh-1");
    Outcome<nlohmann::json> outcome;
    client.sendWithRefresh("/library", withBearer("access-1"), outcome.callback());
    transport.respond(0, 401, kUnauthorized);
    loop.runPending();
    // Both members are present but are not texts. Status 200 alone is not enough; the refresh
    // counts as failed and the session is cleared.
    transport.respondTo("POST", "/auth/refresh", 200, R"({"accessToken":5,"refreshToken":null})");
    loop.runPending();
    EXPECT_EQ(outcome.result->error(), (ServiceError{"Sitzung abgelaufen", 401}));
    EXPECT_FALSE(session.storedRefreshToken());
}

TEST_F(ServiceClientTest, RequestSentWithoutTokenGetsTheBearerOnRepeat) {
    signIn("access-1", "refresh-1");
    Outcome<nlohmann::json> outcome;
    client.sendWithRefresh("/genres", {}, outcome.callback());
    // The session has a token, yet the first attempt goes out without one, because the caller gave
    // no bearer.
    EXPECT_FALSE(authorization(0));
    transport.respond(0, 401, kUnauthorized);
    loop.runPending();
    transport.respondTo("POST", "/auth/refresh", 200, kNewTokens);
    loop.runPending();
    auto repeat = transport.findPending("GET", "/genres");
    ASSERT_TRUE(repeat);
    // The repeat adds the header even though there was no old one to replace.
    EXPECT_EQ(authorization(*repeat), "Bearer access-2");
    transport.respond(*repeat, 200, R"([{"id":1}])");
    loop.runPending();
    ASSERT_TRUE(*outcome.result);
}

// A refresh is shared only while it is running. A refusal that comes after its end starts another
// one.
TEST_F(ServiceClientTest, UnauthorizedAfterTheRefreshEndedStartsANewRefreshWithTheNewToken) {
    signIn("access-1", "refresh-1");
    Outcome<nlohmann::json> early;
    Outcome<nlohmann::json> late;
    client.sendWithRefresh("/library", withBearer("access-1"), early.callback());
    client.sendWithRefresh("/friends", withBearer("access-1"), late.callback());
    transport.respond(0, 401, kUnauthorized);
    loop.runPending();
    transport.respondTo("POST", "/auth/refresh", 200, kNewTokens);
    loop.runPending();
    transport.respondTo("GET", "/library", 200, "{}");
    loop.runPending();
    ASSERT_TRUE(*early.result);

    // This request was sent with "access-1" before the first refresh and is answered only now.
    transport.respond(1, 401, kUnauthorized);
    loop.runPending();
    EXPECT_EQ(transport.countOf("POST", "/auth/refresh"), 2u);
    auto second = transport.findPending("POST", "/auth/refresh");
    ASSERT_TRUE(second);
    // Read from the session at the time of the second refresh, which by then holds the token from
    // the first.
    EXPECT_EQ(nlohmann::json::parse(*transport.request(*second).body)["refreshToken"], "refresh-2");
}

TEST_F(ServiceClientTest, CompletionsAreDroppedOnceTheClientIsGone) {
    // Held by pointer so that it can be destroyed while its request is open; the transport, the
    // session and the loop live on.
    auto owned = std::make_unique<ServiceClient>(transport, session, kOrigin);
    Outcome<nlohmann::json> outcome;
    owned->sendWithRefresh("/library", {}, outcome.callback());
    owned.reset();
    // The answer still arrives at the transport. The client has to make sure that it does not
    // reach a caller who may be gone too.
    transport.respond(0, 200, "{}");
    loop.runPending();
    EXPECT_EQ(outcome.calls, 0);
}

// --- auth operations ---

TEST_F(ServiceClientTest, LoginSendsTheCredentialsAsTypedAndReadsTheTokens) {
    Outcome<AuthTokens> outcome;
    // The outer spaces must not be trimmed, and the quote has to survive being written as JSON.
    client.login(" ich@example.test ", "pa ss\"wort", outcome.callback());
    const auto& request = transport.request(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(transport.path(0), "/auth/login");
    EXPECT_FALSE(headerValue(request.headers, "Authorization"));
    // Comparing the whole object also shows that no "deviceToken" member is sent while none is
    // known for the account.
    EXPECT_EQ(nlohmann::json::parse(*request.body),
        (nlohmann::json{{"email", " ich@example.test "}, {"password", "pa ss\"wort"}}));
    transport.respond(0, 200, kNewTokens);
    loop.runPending();
    ASSERT_TRUE(*outcome.result);
    EXPECT_EQ((*outcome.result)->accessToken, "access-2");
    EXPECT_EQ((*outcome.result)->refreshToken, "refresh-2");
    EXPECT_FALSE(session.accessToken()) << "the caller stores the answer";
}

TEST_F(ServiceClientTest, LoginKeepsTheDeviceTokenOfEachAccountAndSendsItWithItsNextSignIns) {
    // Gives null when the member is absent, so "not sent" can be checked without a missing key
    // getting in the way.
    const auto sentDeviceToken = [this](std::size_t index) {
        const auto body = nlohmann::json::parse(*transport.request(index).body);
        return body.contains("deviceToken") ? body["deviceToken"] : nlohmann::json();
    };
    Outcome<AuthTokens> first;
    client.login("Mika@Example.test", "passwort", first.callback());
    EXPECT_TRUE(sentDeviceToken(0).is_null());
    transport.respond(0, 200, R"({"accessToken":"access-2","refreshToken":"refresh-2","deviceToken":"device-1"})");
    loop.runPending();
    ASSERT_TRUE(first.result && *first.result);
    // Reads the store itself, past the session. If nothing is stored, the text "null" parses to a
    // JSON null instead of failing.
    const auto stored = [this] { return nlohmann::json::parse(store.read(Session::kDeviceTokensKey).value_or("null")); };
    EXPECT_EQ(stored(), (nlohmann::json{{"mika@example.test", "device-1"}}));

    // Signing out keeps it; a refused sign-in changes nothing.
    session.clear();
    Outcome<AuthTokens> refused;
    client.login("mika@example.test", "falsch", refused.callback());
    // The device token goes out with the sign-in attempt, before it is known whether the password
    // is right.
    EXPECT_EQ(sentDeviceToken(1), "device-1");
    transport.respond(1, 401, R"({"message":"E-Mail oder Passwort ist falsch"})");
    loop.runPending();
    ASSERT_TRUE(refused.result && !*refused.result);
    EXPECT_EQ(stored(), (nlohmann::json{{"mika@example.test", "device-1"}}));

    Outcome<AuthTokens> other;
    client.login("sora@example.test", "passwort", other.callback());
    EXPECT_TRUE(sentDeviceToken(2).is_null()) << "another account's device token is not sent";
    transport.respond(2, 200, R"({"accessToken":"access-3","refreshToken":"refresh-3","deviceToken":"device-2"})");
    loop.runPending();
    // The second account is added beside the first one, not in place of it.
    EXPECT_EQ(stored(), (nlohmann::json{{"mika@example.test", "device-1"}, {"sora@example.test", "device-2"}}));
    // Another session over the same store reads them back.
    Session later(store);
    EXPECT_EQ(later.deviceToken("SORA@example.test"), "device-2");
}

// A refresh token is stored, so recovery would be possible. A refused refresh() or logout() called
// directly goes to its caller, and the session stays as it was.
TEST_F(ServiceClientTest, RefreshAndLogoutAreNeverAnsweredWithAnotherRefresh) {
    signIn("access-1", "refresh-1");
    Outcome<AuthTokens> refreshed;
    Outcome<void> loggedOut;
    client.refresh("refresh-1", refreshed.callback());
    client.logout("refresh-1", loggedOut.callback());
    EXPECT_EQ(transport.path(1), "/auth/logout");
    EXPECT_EQ(nlohmann::json::parse(*transport.request(1).body), (nlohmann::json{{"refreshToken", "refresh-1"}}));
    transport.respond(0, 401, kUnauthorized);
    transport.respond(1, 401, kUnauthorized);
    loop.runPending();
    EXPECT_EQ(refreshed.result->error().status, 401);
    EXPECT_EQ(loggedOut.result->error().status, 401);
    EXPECT_EQ(transport.requests().size(), 2u);
    EXPECT_EQ(session.storedRefreshToken(), "refresh-1");
}

TEST_F(ServiceClientTest, LogoutSucceedsOnAnyJsonAnswer) {
    // With void there is no value to read, so the Outcome tells only success from failure.
    Outcome<void> outcome;
    client.logout("refresh-1", outcome.callback());
    transport.respond(0, 200, "{}");
    loop.runPending();
    EXPECT_TRUE(*outcome.result);
}

TEST_F(ServiceClientTest, FetchCurrentUserSendsTheGivenTokenAndParsesTheUser) {
    Outcome<CurrentUser> outcome;
    // The fixture's session is empty, so the bearer checked below can come only from this
    // argument.
    client.fetchCurrentUser("access-9", outcome.callback());
    EXPECT_EQ(transport.path(0), "/users/me");
    EXPECT_EQ(authorization(0), "Bearer access-9");
    transport.respond(0, 200, R"({"id":12,"username":"mika","role":"ADMIN"})");
    loop.runPending();
    ASSERT_TRUE(*outcome.result);
    // The service sent the number 12; the id is kept as text.
    EXPECT_EQ((*outcome.result)->id, "12");
    EXPECT_EQ((*outcome.result)->role, "ADMIN");

    Outcome<CurrentUser> broken;
    client.fetchCurrentUser("access-9", broken.callback());
    // Readable JSON without an id is treated like an unreadable answer: an error without a status.
    transport.respond(1, 200, R"({"username":"ohne id"})");
    loop.runPending();
    ASSERT_FALSE(*broken.result);
    EXPECT_FALSE(broken.result->error().status);
}

// --- uploads ---

TEST_F(ServiceClientTest, UploadSendsOneFilePartWithTheBearerAndNoJsonContentType) {
    Outcome<UploadResult> outcome;
    // The length is given because the data ends in a zero byte. Built from the literal alone, the
    // string would stop there and hold 4 bytes instead of 5.
    client.upload("/uploads/covers", "access-1", UploadFile{"cover.png", "image/png", std::string("\x89PNG\0", 5)},
        outcome.callback());
    const auto& request = transport.request(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(transport.path(0), "/uploads/covers");
    EXPECT_EQ(headerValue(request.headers, "Authorization"), "Bearer access-1");
    // The file's own type travels with the part, so the JSON default must be left out.
    EXPECT_FALSE(headerValue(request.headers, "Content-Type"));
    EXPECT_FALSE(request.body);
    ASSERT_TRUE(request.file);
    EXPECT_EQ(request.file->field, "file");
    EXPECT_EQ(request.file->fileName, "cover.png");
    EXPECT_EQ(request.file->contentType, "image/png");
    EXPECT_EQ(request.file->data.size(), 5u);

    // A 201 counts as success just like a 200.
    transport.respond(0, 201, R"({"url":"/uploads/covers/ab12.png"})");
    loop.runPending();
    ASSERT_TRUE(*outcome.result);
    EXPECT_EQ((*outcome.result)->url, "/uploads/covers/ab12.png");
}

// Like RefusalCase, but the status here goes only into the scripted answer: the resulting error
// carries none.
struct UploadCase {
    const char* name;
    int status;
    const char* body;
    const char* message;
};

class UploadRefusalTest : public ServiceClientTest, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(UploadRefusalTest, RefusedUploadCarriesItsMessageAndNoStatus) {
    const auto& param = GetParam();
    // Gives the 401 row a refresh token that could be used, so the single request counted below is
    // a real check.
    signIn("access-1", "refresh-1");
    Outcome<UploadResult> outcome;
    client.upload("/uploads/avatars", "access-1", UploadFile{"a.png", "image/png", "x"}, outcome.callback());
    transport.respond(0, param.status, param.body);
    loop.runPending();
    ASSERT_FALSE(*outcome.result);
    EXPECT_EQ(outcome.result->error(), (ServiceError{param.message, std::nullopt}));
    EXPECT_EQ(transport.requests().size(), 1u) << "an upload never refreshes";
    EXPECT_EQ(session.storedRefreshToken(), "refresh-1");
}

// These rules differ from those of send(): a list is joined by a bare comma, and the fallback
// names the upload, so an empty 413 gives "Upload fehlgeschlagen (413)" and not "Fehler 413".
INSTANTIATE_TEST_SUITE_P(Rules, UploadRefusalTest,
    ::testing::Values(UploadCase{"ListJoinedByBareComma", 400, R"({"message":["Zu groß","Falscher Typ"]})", "Zu groß,Falscher Typ"},
        UploadCase{"Text", 413, R"({"message":"Datei zu groß"})", "Datei zu groß"},
        UploadCase{"NoBody", 413, "", "Upload fehlgeschlagen (413)"},
        UploadCase{"NotJson", 500, "oops", "Upload fehlgeschlagen (500)"},
        UploadCase{"UnauthorizedIsNotRefreshed", 401, "", "Upload fehlgeschlagen (401)"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(ServiceClientTest, UploadSuccessWithoutUrlIsAFailure) {
    // Success needs a "url" that is a text. The number 3 is not converted, unlike a number in the
    // "message" of a refusal.
    for (const char* body : {"", "{}", R"({"url":3})", "[]"}) {
        Outcome<UploadResult> outcome;
        client.upload("/uploads/covers", "t", UploadFile{"a.png", "image/png", "x"}, outcome.callback());
        transport.respond(transport.requests().size() - 1, 200, body);
        loop.runPending();
        ASSERT_FALSE(*outcome.result) << body;
        EXPECT_FALSE(outcome.result->error().status) << body;
    }
}

} // namespace
} // namespace kavrel
