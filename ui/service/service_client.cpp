/*
 * Turns service calls into HTTP requests and their answers into typed results. send is the base
 * for JSON calls: it adds the defaults, starts the transport and sorts the outcome into transport
 * failure, refusal or parsed JSON. sendWithRefresh wraps it and, on a 401, queues in joinRefresh
 * for new tokens before repeating. The typed calls build a body, pick one of the two and read the
 * answer through a parser, while upload talks to the transport directly. The session holds the
 * tokens that requests share, so a refresh must store them there before anything is repeated.
 */
#include "service_client.h"

#include "json_fields.h"
#include "refusal_message.h"
#include "service_texts.h"
#include "session.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace kavrel {
namespace {

bool isSuccess(int status) {
    return status >= 200 && status <= 299;
}

// A success body as JSON; an empty or unreadable body is a failure without status.
Result<nlohmann::json> parseAnswer(const std::string& body) {
    auto document = nlohmann::json::parse(body, nullptr, false);
    if (document.is_discarded())
        return ServiceError{kInvalidAnswerText, std::nullopt};
    return document;
}

Result<AuthTokens> parseTokens(const nlohmann::json& answer) {
    auto accessToken = stringField(answer, "accessToken");
    auto refreshToken = stringField(answer, "refreshToken");
    // An empty token counts as missing, so a half-filled answer fails here and never reaches the
    // session.
    if (!accessToken || accessToken->empty() || !refreshToken || refreshToken->empty())
        return ServiceError{kInvalidAnswerText, std::nullopt};
    return AuthTokens{std::move(*accessToken), std::move(*refreshToken)};
}

// Adapts a completion of a JSON answer to one of a record read from it.
template <typename T, typename Parse>
JsonCompletion reading(Completion<T> done, Parse parse) {
    // The parser returns a Result too, so an answer that is valid JSON but lacks its fields still
    // ends as a failure.
    return [done = std::move(done), parse](Result<nlohmann::json> answer) {
        if (!answer) {
            done(answer.error());
            return;
        }
        done(parse(*answer));
    };
}

} // namespace

HttpHeader bearer(const std::string& token) {
    return {"Authorization", "Bearer " + token};
}

std::string bodyText(const nlohmann::json& record) {
    return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

ServiceClient::ServiceClient(HttpTransport& transport, Session& session, std::string origin)
    : m_transport(transport), m_session(session), m_origin(std::move(origin)), m_apiBase(apiBase(m_origin)) {}

ServiceClient::~ServiceClient() = default;

void ServiceClient::send(const std::string& path, RequestOptions options, JsonCompletion done) {
    HttpRequest request;
    request.method = options.method.empty() ? "GET" : std::move(options.method);
    request.url = m_apiBase + path;
    request.headers.push_back({"Content-Type", "application/json"});
    // Applied after the default, so a caller's own Content-Type takes its place.
    for (auto& header : options.headers)
        setHeader(request.headers, std::move(header.name), std::move(header.value));
    request.body = std::move(options.body);

    // The callback uses this, so it is bound to the client's lifetime and dropped once the client
    // is gone.
    m_transport.start(std::move(request), m_lifetime.bind([this, done = std::move(done)](Result<HttpResponse> outcome) {
            if (!outcome) {
                done(transportFailure(outcome.error()));
                return;
            }
            if (!isSuccess(outcome->status)) {
                // The status has to travel with the error, because sendWithRefresh recognises a
                // 401 by it.
                done(ServiceError{refusalMessage(outcome->status, outcome->body), outcome->status});
                return;
            }
            done(parseAnswer(outcome->body));
        }));
}

void ServiceClient::sendWithRefresh(const std::string& path, RequestOptions options, JsonCompletion done) {
    // Continuations below run only while the client lives: send() drops its completion otherwise.
    send(path, options, [this, path, options, done](Result<nlohmann::json> first) mutable {
        // A transport failure has no status, which also differs from 401, so it goes straight to
        // the caller without a refresh.
        if (first || first.error().status != 401) {
            done(std::move(first));
            return;
        }
        // Read when the 401 arrives, not when the request started, so a late 401 uses the token
        // that an earlier refresh has stored meanwhile.
        auto storedToken = m_session.storedRefreshToken();
        if (!storedToken) {
            done(std::move(first));
            return;
        }
        // Path, options and done are copied along because the request may have to be sent a second
        // time.
        joinRefresh(*storedToken, [this, path, options, done, firstError = first.error()](
                                      Result<AuthTokens> tokens) mutable {
            if (!tokens) {
                m_session.clear();
                done(firstError);
                return;
            }
            // Each waiter stores the same pair again, which changes nothing; what matters is that
            // it happens before its repeat is sent.
            m_session.setAccessToken(tokens->accessToken);
            m_session.storeRefreshToken(tokens->refreshToken);
            // Replaces the bearer that was just refused; the repeat would otherwise carry the old
            // token.
            setHeader(options.headers, "Authorization", "Bearer " + tokens->accessToken);
            // Uses send, not sendWithRefresh, so a second 401 ends the request instead of starting
            // another round.
            send(path, std::move(options), [this, done, firstError](Result<nlohmann::json> repeated) {
                if (!repeated) {
                    m_session.clear();
                    done(firstError);
                    return;
                }
                done(std::move(repeated));
            });
        });
    });
}

void ServiceClient::joinRefresh(const std::string& refreshToken, Completion<AuthTokens> waiter) {
    // The first 401 starts the refresh and later ones only join it: three requests failing
    // together make one refresh call and three waiters. The token passed by a later caller is not
    // used.
    if (!m_pendingRefresh) {
        auto waiters = std::make_shared<RefreshWaiters>();
        m_pendingRefresh = waiters;
        refresh(refreshToken, [this, waiters](Result<AuthTokens> tokens) {
            // Cleared before the waiters run, so one that asks for a refresh again starts a new
            // list instead of growing the one being walked. The lambda's own pointer keeps the old
            // list alive until the loop ends.
            if (m_pendingRefresh == waiters)
                m_pendingRefresh.reset();
            for (auto& each : *waiters)
                each(tokens);
        });
    }
    // Adding the waiter after the refresh has started works because completions arrive later on
    // the loop, never inside the call.
    m_pendingRefresh->push_back(std::move(waiter));
}

ServiceError ServiceClient::transportFailure(ServiceError error) const {
    // Only the general connection failure is reworded; other transport texts pass through
    // unchanged.
    if (m_unreachableText && error.message == kConnectionFailedText)
        error.message = m_unreachableText();
    return error;
}

void ServiceClient::upload(const std::string& path, const std::string& token, UploadFile file,
    Completion<UploadResult> done) {
    HttpRequest request;
    request.method = "POST";
    request.url = m_apiBase + path;
    // The bearer is the only header set here; the JSON Content-Type of send would not fit a file
    // part.
    request.headers.push_back(bearer(token));
    request.file = FilePart{"file", std::move(file.fileName), std::move(file.contentType), std::move(file.data)};

    m_transport.start(std::move(request), m_lifetime.bind([this, done = std::move(done)](Result<HttpResponse> outcome) {
            if (!outcome) {
                done(transportFailure(outcome.error()));
                return;
            }
            if (!isSuccess(outcome->status)) {
                done(ServiceError{uploadRefusalMessage(outcome->status, outcome->body), std::nullopt});
                return;
            }
            auto answer = parseAnswer(outcome->body);
            // An unreadable body and one without a url both leave this empty and end in the same
            // error.
            auto url = answer ? stringField(*answer, "url") : std::nullopt;
            if (!url) {
                done(ServiceError{kInvalidAnswerText, std::nullopt});
                return;
            }
            done(UploadResult{std::move(*url)});
        }));
}

void ServiceClient::login(const std::string& email, const std::string& password, Completion<AuthTokens> done) {
    nlohmann::json fields = {{"email", email}, {"password", password}};
    if (auto stored = m_session.deviceToken(email); stored && !stored->empty())
        fields["deviceToken"] = *stored;
    RequestOptions options;
    options.method = "POST";
    options.body = bodyText(fields);
    // The device token of the answer is kept for this account's next sign-ins on this device.
    auto keepDeviceToken = [this, email, done = std::move(done)](Result<nlohmann::json> answer) {
        // Stored before the tokens are parsed, so the device token is kept even if the answer then
        // fails for lack of an access or refresh token.
        if (answer) {
            auto given = stringField(*answer, "deviceToken");
            if (given && !given->empty())
                m_session.storeDeviceToken(email, *given);
        }
        reading(done, parseTokens)(std::move(answer));
    };
    sendWithRefresh("/auth/login", std::move(options), m_lifetime.bind(std::move(keepDeviceToken)));
}

void ServiceClient::refresh(const std::string& refreshToken, Completion<AuthTokens> done) {
    RequestOptions options;
    options.method = "POST";
    options.body = bodyText({{"refreshToken", refreshToken}});
    // Goes through plain send: with sendWithRefresh, a 401 here would join the pending refresh and
    // wait for itself.
    send("/auth/refresh", std::move(options), reading(std::move(done), parseTokens));
}

void ServiceClient::logout(const std::string& refreshToken, Completion<void> done) {
    RequestOptions options;
    options.method = "POST";
    options.body = bodyText({{"refreshToken", refreshToken}});
    send("/auth/logout", std::move(options), [done = std::move(done)](Result<nlohmann::json> answer) {
        if (!answer) {
            done(answer.error());
            return;
        }
        // The content of the answer is ignored; arriving here is the success.
        done(Result<void>());
    });
}

void ServiceClient::fetchCurrentUser(const std::string& accessToken, Completion<CurrentUser> done) {
    RequestOptions options;
    // Holds for the first try only; after a 401 the repeat carries the refreshed token instead.
    options.headers.push_back(bearer(accessToken));
    sendWithRefresh("/users/me", std::move(options), reading(std::move(done), parseCurrentUser));
}

} // namespace kavrel
