#pragma once

// One outgoing HTTP request of the service (to AniList, TMDB, the translator, a cover host), made
// with libcurl: bounded in time and in the size of the answer, no redirects followed, no proxy,
// http and https only. Called from any thread; blocks until answered, refused or timed out.

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

namespace kavrel::server {

struct OutgoingRequest {
    std::string url;
    // Sent with POST when set, else the request is a GET.
    bool isPost = false;
    std::string body;
    std::vector<std::string> headers;
    // When set, the connection goes to this address only (already checked by the caller), whatever
    // the host name resolves to now.
    std::string pinnedAddress;
    long timeoutSeconds = 10;
    std::size_t maxAnswerBytes = 2 * 1024 * 1024;
};

struct OutgoingAnswer {
    long status = 0;
    std::string body;
};

enum class OutgoingFailure { Unreachable, TimedOut, TooLarge };

std::variant<OutgoingAnswer, OutgoingFailure> sendOutgoing(const OutgoingRequest& request);

// The text form-encoded for a query string.
std::string urlEncode(const std::string& text);

} // namespace kavrel::server
