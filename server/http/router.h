#pragma once

// Routes of all areas. An area adds its routes in one registerXRoutes(router, ...) call;
// the HTTP server hands every request to Router::dispatch.

#include "server/common/user_role.h"
#include "server/http/answer.h"
#include "server/http/http_request.h"
#include "server/http/work.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavrel::server {

// One request as a handler sees it. Lives for the duration of the handler call.
class RequestContext {
public:
    RequestContext(const HttpRequest& request, std::vector<std::pair<std::string, std::string>> params);

    const HttpRequest& http() const { return m_request; }
    std::string_view body() const;
    std::string header(const char* name) const;
    std::string clientAddress() const;

    // A named path parameter (":id", "*path"), already percent-decoded; empty when absent.
    std::string_view param(std::string_view name) const;
    // A path parameter read as the id of a record (context.idParam<TitleId>("id")); none for anything but the
    // plain digits of a positive number.
    template <typename IdType>
    std::optional<IdType> idParam(std::string_view name) const;
    // A query parameter ("?q=..."), already decoded; none when absent.
    std::optional<std::string> query(const char* name) const;

    // Set by the auth guard before a guarded handler runs.
    const AuthenticatedUser& user() const { return *m_user; }
    void setUser(AuthenticatedUser user) { m_user = user; }
    // The sign-in (refresh-token family) the request's access token was issued for; set by the auth
    // guard next to the user. 0 for a token issued outside any sign-in.
    TokenFamilyId signIn() const { return m_signIn; }
    void setSignIn(TokenFamilyId familyId) { m_signIn = familyId; }

private:
    const HttpRequest& m_request;
    std::vector<std::pair<std::string, std::string>> m_params;
    std::optional<AuthenticatedUser> m_user;
    TokenFamilyId m_signIn;
};

using Handler = std::function<Answer(RequestContext&)>;

// Parses "123" into 123; none for empty text, signs, other characters or values that overflow.
std::optional<std::int64_t> parseId(std::string_view text);

template <typename IdType>
std::optional<IdType> RequestContext::idParam(std::string_view name) const {
    const auto number = parseId(param(name));
    if (!number)
        return std::nullopt;
    return IdType{*number};
}

class Router {
public:
    static constexpr std::string_view kApiPrefix = "/api/v1";

    // Patterns below the API prefix: "/notifications/:id/read". A ":name" segment matches
    // one segment; a final "*name" segment matches the rest of the path (one segment or more).
    // Literal segments win over parameters, so "/media/search" beats "/media/:id".
    void get(std::string_view pattern, Handler handler, Work work = Work::Ordinary);
    void post(std::string_view pattern, Handler handler, Work work = Work::Ordinary);
    void put(std::string_view pattern, Handler handler, Work work = Work::Ordinary);
    void patch(std::string_view pattern, Handler handler, Work work = Work::Ordinary);
    void del(std::string_view pattern, Handler handler, Work work = Work::Ordinary);
    // A route with its full path, outside the API prefix (static files).
    void addRoute(Method method, std::string_view fullPattern, Handler handler, Work work = Work::Ordinary);

    // The route a request goes to: its handler, path parameters and kind of work; or the
    // refusal (404 when no route matches the path, 405 when only the method differs).
    struct Match {
        const Handler* handler = nullptr;
        Work work = Work::Ordinary;
        std::vector<std::pair<std::string, std::string>> params;
    };
    Result<Match> find(Method method, std::string_view path) const;

    // Finds the route and runs its handler, and then any continuation of its answer, all on this thread.
    // Exceptions from handlers pass through to the caller.
    Answer dispatch(const HttpRequest& request) const;

    // Every registered route as written, in registration order: its method and full pattern
    // ("/api/v1/users/:id/public", "/uploads/*path").
    struct RouteInfo {
        Method method;
        std::string pattern;
    };
    std::vector<RouteInfo> routes() const;

private:
    enum class SegmentKind { Literal, Parameter, Rest };
    struct Segment {
        SegmentKind kind;
        std::string text; // the literal, or the parameter's name
    };
    struct Route {
        Method method;
        std::vector<Segment> segments;
        Handler handler;
        Work work;
    };

    static bool matches(const Route& route, const std::vector<std::string_view>& pathSegments,
        std::vector<std::pair<std::string, std::string>>& params);
    static bool moreSpecific(const Route& candidate, const Route& best);

    std::vector<Route> m_routes;
};

} // namespace kavrel::server
