#pragma once

#include "current_user.h"
#include "http_transport.h"
#include "result.h"
#include "service_origin.h"
#include "ui/loop/lifetime.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavrel {

class Session;

// The answer of sign-in and refresh.
struct AuthTokens {
    std::string accessToken;
    std::string refreshToken;
};

// The answer of an upload: the service-relative path of the stored file.
struct UploadResult {
    std::string url;
};

// The file of an upload, as the page read it.
struct UploadFile {
    std::string fileName;
    std::string contentType;
    std::string data;
};

struct RequestOptions {
    std::string method = "GET";
    std::vector<HttpHeader> headers; // replace the default of the same name
    std::optional<std::string> body; // the JSON text of the record, when there is one
};

// The header "Authorization: Bearer <token>".
HttpHeader bearer(const std::string& token);

// The JSON text of a record for RequestOptions::body. Invalid UTF-8 in strings is replaced.
std::string bodyText(const nlohmann::json& record);

using JsonCompletion = Completion<nlohmann::json>;

// The request layer: every call to the service goes through here. All members are called
// on the UI loop and complete later on the UI loop, never inside the call. Completions
// never run after the client is destroyed.
class ServiceClient {
public:
    ServiceClient(HttpTransport& transport, Session& session, std::string origin = serviceOrigin());
    ~ServiceClient();
    ServiceClient(const ServiceClient&) = delete;
    ServiceClient& operator=(const ServiceClient&) = delete;

    const std::string& origin() const { return m_origin; }
    // The session whose tokens this client sends and refreshes.
    Session& session() const { return m_session; }

    // One request to the API base followed by path (which carries its query string).
    // Completes with the parsed JSON answer, or fails with the refusal's message and
    // status, the transport's text, or (no status) when a success answer is not JSON.
    void send(const std::string& path, RequestOptions options, JsonCompletion done);

    // send(), and on a 401 while a refresh token is stored: one refresh shared by every
    // request that fails meanwhile, then one repeat with the new bearer. When the refresh
    // or the repeat fails, the session is cleared and the first 401 is the error.
    void sendWithRefresh(const std::string& path, RequestOptions options, JsonCompletion done);

    // POST of one file as the multipart part "file" with the given bearer; never refreshes.
    // A refusal fails with the service's message or "Upload fehlgeschlagen ({status})"
    // and carries no status.
    void upload(const std::string& path, const std::string& token, UploadFile file, Completion<UploadResult> done);

    // POST /auth/login. The caller stores the answer in the session.
    void login(const std::string& email, const std::string& password, Completion<AuthTokens> done);
    // POST /auth/refresh. Never answered by another refresh.
    void refresh(const std::string& refreshToken, Completion<AuthTokens> done);
    // POST /auth/logout.
    void logout(const std::string& refreshToken, Completion<void> done);
    // GET /users/me with the given access token.
    void fetchCurrentUser(const std::string& accessToken, Completion<CurrentUser> done);

    // The text of a failure to reach the service, asked for at each such failure so that it follows the
    // interface's language. Until it is set the transport's German text stands.
    void setUnreachableText(std::function<std::string()> text) { m_unreachableText = std::move(text); }

    // Whether a shared refresh is under way.
    bool refreshPending() const { return m_pendingRefresh != nullptr; }

private:
    using RefreshWaiters = std::vector<Completion<AuthTokens>>;

    void joinRefresh(const std::string& refreshToken, Completion<AuthTokens> waiter);
    // A transport failure as the user reads it.
    ServiceError transportFailure(ServiceError error) const;

    HttpTransport& m_transport;
    Session& m_session;
    std::string m_origin;
    std::string m_apiBase;
    std::shared_ptr<RefreshWaiters> m_pendingRefresh;
    std::function<std::string()> m_unreachableText;
    Lifetime m_lifetime;
};

} // namespace kavrel
