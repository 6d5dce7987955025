#pragma once

#include "http_transport.h"
#include "ui/loop/lifetime.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

class EventLoop;

// The transport of tests: records every request and leaves it open until the test
// answers it, in any order. Answers are posted to the loop, so they arrive when the
// test runs the loop, as a real transport's would.
class ScriptedTransport final : public HttpTransport {
public:
    // base is stripped from URLs where the helpers below speak of paths.
    explicit ScriptedTransport(EventLoop& loop, std::string base = "");
    ~ScriptedTransport() override;

    void start(HttpRequest request, HttpCompletion done) override;

    // Every request started so far, in order.
    const std::vector<HttpRequest>& requests() const { return m_requests; }
    const HttpRequest& request(std::size_t index) const { return m_requests.at(index); }
    // The request's URL without the base.
    std::string path(std::size_t index) const;

    std::size_t pendingCount() const;
    bool isPending(std::size_t index) const;
    // The oldest unanswered request with this method and path.
    std::optional<std::size_t> findPending(std::string_view method, std::string_view path) const;
    // How many requests (answered or not) had this method and path.
    std::size_t countOf(std::string_view method, std::string_view path) const;

    // Answer an open request. Answering one twice is a programming error.
    void respond(std::size_t index, int status, std::string body);
    void fail(std::size_t index, std::string message);
    // Answer the oldest open request with this method and path; false when there is none.
    bool respondTo(std::string_view method, std::string_view path, int status, std::string body);

private:
    void finish(std::size_t index, Result<HttpResponse> result);

    EventLoop& m_loop;
    std::string m_base;
    std::vector<HttpRequest> m_requests;
    std::vector<HttpCompletion> m_open; // empty once answered
    Lifetime m_lifetime;
};

} // namespace kavrel
