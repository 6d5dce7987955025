/*
 * Sends one blocking request through a libcurl easy handle and returns either the answer or one of
 * three failures. sendOutgoing keeps a Transfer on its stack, which curl passes back to two
 * callbacks while curl_easy_perform runs: collect gathers the body and openSocket decides about
 * the connection. A pinned address is enforced twice, by the CURLOPT_RESOLVE entry that replaces
 * the name lookup and by the comparison in openSocket. An HTTP error is no failure here: a 404 is
 * an answer whose status the caller has to check.
 */
#include "server/import/outgoing_http.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace kavrel::server {

namespace {

// Concurrent first calls wait until one of them has finished the global setup. If that throws, the
// flag stays unset and the next call tries again.
void startCurl() {
    static std::once_flag started;
    std::call_once(started, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            throw std::runtime_error("libcurl cannot start");
    });
}

struct EasyRelease {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListRelease {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlRelease {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct Transfer {
    std::string body;
    std::size_t maxBytes = 0;
    bool isTooLarge = false;
    // The one address a connection may go to; empty for any.
    std::string pinnedAddress;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const auto bytes = size * count;
    // Returning fewer bytes than were given makes curl abort the transfer. With a limit of 10 and
    // 8 bytes held, a piece of 3 is refused whole, while one of 2 still fits.
    if (transfer.body.size() + bytes > transfer.maxBytes) {
        transfer.isTooLarge = true;
        return 0;
    }
    transfer.body.append(data, bytes);
    return bytes;
}

// The result is compared as text, so a pinned address must be spelled the way inet_ntop writes it:
// "::1", not "0:0:0:0:0:0:0:1". Other address families give an empty text, which matches no pin.
std::string addressText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    return text;
}

// The last check before a socket exists: a pinned request connects to its checked address or nowhere.
curl_socket_t openSocket(void* user, curlsocktype, curl_sockaddr* address) {
    const auto& transfer = *static_cast<const Transfer*>(user);
    if (!transfer.pinnedAddress.empty() && addressText(&address->addr) != transfer.pinnedAddress)
        return CURL_SOCKET_BAD;
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// "host:port:address" for CURLOPT_RESOLVE; empty when the URL cannot be read.
std::string resolveEntry(const std::string& url, const std::string& address) {
    std::unique_ptr<CURLU, UrlRelease> handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return {};
    char* host = nullptr;
    char* port = nullptr;
    std::string entry;
    if (curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK
        && curl_url_get(handle.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        const bool isIpv6 = address.find(':') != std::string::npos;
        entry = std::string(host) + ":" + port + ":" + (isIpv6 ? "[" + address + "]" : address);
    }
    curl_free(host);
    curl_free(port);
    return entry;
}

} // namespace

std::variant<OutgoingAnswer, OutgoingFailure> sendOutgoing(const OutgoingRequest& request) {
    startCurl();
    std::unique_ptr<CURL, EasyRelease> easy(curl_easy_init());
    if (!easy)
        return OutgoingFailure::Unreachable;
    Transfer transfer;
    transfer.maxBytes = request.maxAnswerBytes;
    transfer.pinnedAddress = request.pinnedAddress;

    std::unique_ptr<curl_slist, ListRelease> headers;
    for (const auto& header : request.headers) {
        auto* list = curl_slist_append(headers.get(), header.c_str());
        if (!list)
            return OutgoingFailure::Unreachable;
        // curl_slist_append returns the head of the list, usually the pointer already held.
        // Without the release, reset would free the list it is about to own. On a failed append
        // the old list is still owned and gets freed.
        static_cast<void>(headers.release());
        headers.reset(list);
    }
    std::unique_ptr<curl_slist, ListRelease> resolve;
    if (!request.pinnedAddress.empty()) {
        const auto entry = resolveEntry(request.url, request.pinnedAddress);
        // Without an entry curl would look the host up itself, so the request ends here.
        if (entry.empty())
            return OutgoingFailure::Unreachable;
        resolve.reset(curl_slist_append(nullptr, entry.c_str()));
    }

    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    // Keeps curl from using signals for its timeouts, which does not work in a process with
    // several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // A proxy from the environment would connect to addresses this request never checked.
    curl_easy_setopt(handle, CURLOPT_PROXY, "");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, request.timeoutSeconds);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, request.timeoutSeconds);
    // This stops an answer whose announced length is too large; collect catches those that
    // announce none.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxAnswerBytes));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, openSocket);
    curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "kavrel-server");
    if (headers)
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    if (resolve)
        curl_easy_setopt(handle, CURLOPT_RESOLVE, resolve.get());
    if (request.isPost) {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        // curl does not copy the body, so the request must stay alive until the transfer is over.
        // The explicit size lets the body contain zero bytes.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.c_str());
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }

    const auto code = curl_easy_perform(handle);
    // The flag is tested first because an abort by collect reaches this point as a write error,
    // which would otherwise count as Unreachable.
    if (transfer.isTooLarge || code == CURLE_FILESIZE_EXCEEDED)
        return OutgoingFailure::TooLarge;
    if (code == CURLE_OPERATION_TIMEDOUT)
        return OutgoingFailure::TimedOut;
    if (code != CURLE_OK)
        return OutgoingFailure::Unreachable;
    OutgoingAnswer answer;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &answer.status);
    answer.body = std::move(transfer.body);
    return answer;
}

std::string urlEncode(const std::string& text) {
    std::string encoded;
    constexpr const char* kHex = "0123456789ABCDEF";
    // Works on bytes, so "ä" in UTF-8 becomes "%C3%A4" and a blank "%20". The type must be
    // unsigned, or bytes from 0x80 on could turn negative and index outside kHex.
    for (const unsigned char character : text) {
        const bool isPlain = (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z')
            || (character >= '0' && character <= '9') || character == '-' || character == '_' || character == '.'
            || character == '~';
        if (isPlain) {
            encoded += static_cast<char>(character);
        } else {
            encoded += '%';
            encoded += kHex[character >> 4];
            encoded += kHex[character & 0x0F];
        }
    }
    return encoded;
}

} // namespace kavrel::server
