/*
 * Maps a method and path to a handler and runs it. Registration splits each pattern into literal,
 * parameter and rest segments; find splits the request path the same way, tests it against the
 * stored routes and keeps the most specific match for the method. dispatch puts these steps
 * together: it wraps the request and the captured parameters in a RequestContext, calls the
 * handler and follows continuations until a final answer is left. Routes of equal rank are decided
 * by registration order, the earlier one winning.
 */
#include "server/http/router.h"

#include <charconv>
#include <limits>

namespace kavrel::server {

namespace {

// Empty segments are kept: "/a/b" gives "a" and "b", "/a/" gives "a" and "", and "/" gives one
// empty segment. Text without a leading slash gives none. The views point into the caller's text,
// which must outlive them.
std::vector<std::string_view> splitPath(std::string_view path) {
    std::vector<std::string_view> segments;
    if (path.empty() || path.front() != '/')
        return segments;
    path.remove_prefix(1);
    while (true) {
        const auto slash = path.find('/');
        segments.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos)
            break;
        path.remove_prefix(slash + 1);
    }
    return segments;
}

} // namespace

RequestContext::RequestContext(const HttpRequest& request, std::vector<std::pair<std::string, std::string>> params)
    : m_request(request), m_params(std::move(params)) {}

std::string_view RequestContext::body() const {
    return m_request.body;
}

std::string RequestContext::header(const char* name) const {
    return std::string(m_request.header(name));
}

std::string RequestContext::clientAddress() const {
    return m_request.remoteAddress;
}

// An unknown name gives an empty view, the same as a rest parameter that captured nothing.
std::string_view RequestContext::param(std::string_view name) const {
    for (const auto& [key, value] : m_params)
        if (key == name)
            return value;
    return {};
}

// When a name is repeated in the query, the first value counts.
std::optional<std::string> RequestContext::query(const char* name) const {
    for (const auto& [key, value] : m_request.query)
        if (key == name)
            return value;
    return std::nullopt;
}

// At most 18 digits are accepted, so the largest value, 999999999999999999, still fits
// std::int64_t. Signs and spaces are refused, as is zero; leading zeros are allowed, so "007"
// gives 7.
std::optional<std::int64_t> parseId(std::string_view text) {
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    for (const char character : text)
        if (character < '0' || character > '9')
            return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value <= 0)
        return std::nullopt;
    return value;
}

// The pattern is given without kApiPrefix, which is put in front here and in the other four verbs.
void Router::get(std::string_view pattern, Handler handler, Work work) {
    addRoute(Method::Get, std::string(kApiPrefix) + std::string(pattern), std::move(handler), work);
}

void Router::post(std::string_view pattern, Handler handler, Work work) {
    addRoute(Method::Post, std::string(kApiPrefix) + std::string(pattern), std::move(handler), work);
}

void Router::put(std::string_view pattern, Handler handler, Work work) {
    addRoute(Method::Put, std::string(kApiPrefix) + std::string(pattern), std::move(handler), work);
}

void Router::patch(std::string_view pattern, Handler handler, Work work) {
    addRoute(Method::Patch, std::string(kApiPrefix) + std::string(pattern), std::move(handler), work);
}

void Router::del(std::string_view pattern, Handler handler, Work work) {
    addRoute(Method::Delete, std::string(kApiPrefix) + std::string(pattern), std::move(handler), work);
}

void Router::addRoute(Method method, std::string_view fullPattern, Handler handler, Work work) {
    Route route{method, {}, std::move(handler), work};
    // The first character decides the kind, and the text after ':' or '*' becomes the name under
    // which the value is captured.
    for (const auto segment : splitPath(fullPattern)) {
        if (!segment.empty() && segment.front() == ':')
            route.segments.push_back({SegmentKind::Parameter, std::string(segment.substr(1))});
        else if (!segment.empty() && segment.front() == '*')
            route.segments.push_back({SegmentKind::Rest, std::string(segment.substr(1))});
        else
            route.segments.push_back({SegmentKind::Literal, std::string(segment)});
    }
    m_routes.push_back(std::move(route));
}

// Fills params with the captured values, clearing what an earlier route left there. After a false
// result they may be incomplete and must not be used.
bool Router::matches(const Route& route, const std::vector<std::string_view>& pathSegments,
    std::vector<std::pair<std::string, std::string>>& params) {
    params.clear();
    const auto& segments = route.segments;
    const bool endsWithRest = !segments.empty() && segments.back().kind == SegmentKind::Rest;
    if (endsWithRest ? pathSegments.size() < segments.size() : pathSegments.size() != segments.size())
        return false;
    for (std::size_t segmentIndex = 0; segmentIndex < segments.size(); ++segmentIndex) {
        const auto& segment = segments[segmentIndex];
        const auto part = pathSegments[segmentIndex];
        switch (segment.kind) {
        case SegmentKind::Literal:
            if (part != segment.text)
                return false;
            break;
        case SegmentKind::Parameter:
            if (part.empty())
                return false;
            params.emplace_back(segment.text, std::string(part));
            break;
        case SegmentKind::Rest: {
            std::string rest(part);
            for (std::size_t restIndex = segmentIndex + 1; restIndex < pathSegments.size(); ++restIndex) {
                rest += '/';
                rest += pathSegments[restIndex];
            }
            params.emplace_back(segment.text, std::move(rest));
            return true;
        }
        }
    }
    return true;
}

// The first segment whose kinds differ decides, by the order in which SegmentKind declares them;
// reordering that enum changes which routes win. Full equality answers false, which keeps the
// earlier route in find.
bool Router::moreSpecific(const Route& candidate, const Route& best) {
    const auto count = std::min(candidate.segments.size(), best.segments.size());
    for (std::size_t segmentIndex = 0; segmentIndex < count; ++segmentIndex) {
        const auto candidateKind = candidate.segments[segmentIndex].kind;
        const auto bestKind = best.segments[segmentIndex].kind;
        if (candidateKind != bestKind)
            return candidateKind < bestKind;
    }
    return candidate.segments.size() > best.segments.size();
}

Result<Router::Match> Router::find(Method method, std::string_view path) const {
    const auto pathSegments = splitPath(path);
    const Route* best = nullptr;
    std::vector<std::pair<std::string, std::string>> bestParams;
    std::vector<std::pair<std::string, std::string>> params;
    bool pathKnown = false;
    for (const auto& route : m_routes) {
        if (!matches(route, pathSegments, params))
            continue;
        // Noted before the method is compared, so a path that exists only for other methods gets
        // 405 instead of 404. Specificity counts only within the requested method: with GET
        // "/users/:id" and POST "/users/me", a GET of "/users/me" goes to the first.
        pathKnown = true;
        if (route.method != method)
            continue;
        if (!best || moreSpecific(route, *best)) {
            best = &route;
            bestParams = params;
        }
    }
    if (!best) {
        if (pathKnown)
            return ApiError{405, {kTextMethodNotAllowed}};
        return ApiError::notFound();
    }
    // The match points at the handler inside the stored route, so it is usable only while the
    // routes stay in place.
    return Match{&best->handler, best->work, std::move(bestParams)};
}

std::vector<Router::RouteInfo> Router::routes() const {
    std::vector<RouteInfo> list;
    list.reserve(m_routes.size());
    for (const auto& route : m_routes) {
        std::string pattern;
        for (const auto& segment : route.segments) {
            pattern += '/';
            if (segment.kind == SegmentKind::Parameter)
                pattern += ':';
            else if (segment.kind == SegmentKind::Rest)
                pattern += '*';
            pattern += segment.text;
        }
        list.push_back({route.method, pattern.empty() ? "/" : pattern});
    }
    return list;
}

Answer Router::dispatch(const HttpRequest& request) const {
    auto match = find(request.method, request.path);
    if (!match)
        return match.error();
    RequestContext context(request, std::move(match->params));
    auto answer = (*match->handler)(context);
    while (const auto* continuation = answer.continuation()) {
        // Copied out first, because the assignment replaces the answer that holds the
        // continuation. A finish may return another continuation, hence the loop; all of them run
        // on the calling thread while context still exists.
        const auto finish = continuation->finish;
        answer = finish();
    }
    return answer;
}

} // namespace kavrel::server
