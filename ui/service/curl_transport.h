#pragma once

#include "http_transport.h"

#include <cstddef>
#include <memory>
#include <string>

namespace kavrel {

class EventLoop;

// HTTP over libcurl: one I/O thread drives all transfers; completions are posted to the
// UI loop. TLS is always verified, only http and https are spoken, plain http only to
// this machine (127.0.0.0/8, ::1, localhost), redirects are not followed, and an answer
// larger than maxResponseBytes fails. The loop must outlive the transport. Destroying
// the transport (on the UI loop) stops the thread; requests still in flight, and
// completions already posted, are dropped without being called.
class CurlTransport final : public HttpTransport {
public:
    struct Options {
        std::size_t maxResponseBytes = 16 * 1024 * 1024;
        // The User-Agent of every request, none when empty: the program, its version and platform
        // ("Kavrel/0.2.3 (Linux x86_64)"), which the service shows in the account's list of sign-ins.
        std::string userAgent = "Kavrel";
    };

    explicit CurlTransport(EventLoop& loop);
    CurlTransport(EventLoop& loop, Options options);
    ~CurlTransport() override;
    CurlTransport(const CurlTransport&) = delete;
    CurlTransport& operator=(const CurlTransport&) = delete;

    void start(HttpRequest request, HttpCompletion done) override;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Whether an address may be requested: http or https, and http only to a loopback
// host. Returns the German failure text, or none when the address is allowed.
std::optional<std::string> refusedAddress(const std::string& url);

} // namespace kavrel
