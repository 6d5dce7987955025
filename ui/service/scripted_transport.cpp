/*
 * Stands in for the network by storing requests and their completions until a test answers them. A
 * request and its completion share one index in two parallel vectors that only grow, so an index
 * stays valid for the whole test. Every answer passes through finish, which empties the completion
 * slot and posts the call to the loop; the test must then run the loop to see the result.
 */
#include "scripted_transport.h"

#include "ui/loop/event_loop.h"

#include <stdexcept>
#include <utility>

namespace kavrel {

ScriptedTransport::ScriptedTransport(EventLoop& loop, std::string base) : m_loop(loop), m_base(std::move(base)) {}

ScriptedTransport::~ScriptedTransport() = default;

void ScriptedTransport::start(HttpRequest request, HttpCompletion done) {
    m_requests.push_back(std::move(request));
    // Both vectors must grow together, since an index into one is used for the other.
    m_open.push_back(std::move(done));
}

std::string ScriptedTransport::path(std::size_t index) const {
    const auto& url = m_requests.at(index).url;
    // The base is cut only from the front; a URL that lacks it is returned whole.
    if (url.compare(0, m_base.size(), m_base) == 0)
        return url.substr(m_base.size());
    return url;
}

std::size_t ScriptedTransport::pendingCount() const {
    std::size_t count = 0;
    for (const auto& done : m_open)
        count += done ? 1 : 0;
    return count;
}

bool ScriptedTransport::isPending(std::size_t index) const {
    return index < m_open.size() && static_cast<bool>(m_open[index]);
}

std::optional<std::size_t> ScriptedTransport::findPending(std::string_view method, std::string_view wanted) const {
    for (std::size_t index = 0; index < m_requests.size(); ++index) {
        if (isPending(index) && m_requests[index].method == method && path(index) == wanted)
            return index;
    }
    return std::nullopt;
}

std::size_t ScriptedTransport::countOf(std::string_view method, std::string_view wanted) const {
    std::size_t count = 0;
    for (std::size_t index = 0; index < m_requests.size(); ++index)
        count += m_requests[index].method == method && path(index) == wanted ? 1 : 0;
    return count;
}

void ScriptedTransport::respond(std::size_t index, int status, std::string body) {
    finish(index, HttpResponse{status, std::move(body)});
}

void ScriptedTransport::fail(std::size_t index, std::string message) {
    finish(index, ServiceError{std::move(message), std::nullopt});
}

bool ScriptedTransport::respondTo(std::string_view method, std::string_view wanted, int status, std::string body) {
    // With two open requests alike, the first call answers the older one and the next call the
    // newer.
    auto index = findPending(method, wanted);
    if (!index)
        return false;
    respond(*index, status, std::move(body));
    return true;
}

void ScriptedTransport::finish(std::size_t index, Result<HttpResponse> result) {
    // Catches an index past the end as well as a request already answered.
    if (!isPending(index))
        throw std::logic_error("request " + std::to_string(index) + " is not open");
    // Emptying the slot now makes the request count as answered at once, before the loop has run
    // its completion.
    auto done = std::exchange(m_open[index], nullptr);
    m_loop.post(m_lifetime.bind([done = std::move(done), result = std::move(result)]() mutable {
        done(std::move(result));
    }));
}

} // namespace kavrel
