/*
 * Downloads a cover only after its URL has passed a chain of checks. fetchCover splits the URL
 * with readUrl, tests scheme, port and host, then resolves the host and has isFetchableAddress
 * judge each address by the IPv4 or IPv6 rules. The first address goes into the request, so the
 * checks have to stay ahead of sendOutgoing. A refused URL or address ends in 400, a failed lookup
 * or download in 502.
 */
#include "server/import/cover_fetch.h"

#include "server/common/log.h"
#include "server/import/import_settings.h"
#include "server/import/outgoing_http.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kavrel::server {

namespace {

// The prefix is in host byte order, and its bits beyond the given length must be zero, or the
// masked comparison could never match.
struct Ipv4Block {
    std::uint32_t prefix;
    int bits;
    bool isLoopback;
};

// Everything that is not a public unicast address.
constexpr Ipv4Block kIpv4Refused[] = {
    {0x00000000, 8, false},  // "this" network
    {0x0A000000, 8, false},  // private
    {0x64400000, 10, false}, // carrier-grade NAT
    {0x7F000000, 8, true},   // loopback
    {0xA9FE0000, 16, false}, // link-local
    {0xAC100000, 12, false}, // private
    {0xC0000000, 24, false}, // protocol assignments
    {0xC0000200, 24, false}, // documentation
    {0xC0A80000, 16, false}, // private
    {0xC6120000, 15, false}, // benchmarking
    {0xC6336400, 24, false}, // documentation
    {0xCB007100, 24, false}, // documentation
    {0xE0000000, 4, false},  // multicast
    {0xF0000000, 4, false},  // reserved and broadcast
};

bool isFetchableIpv4(std::uint32_t address, bool allowLoopback) {
    for (const auto& block : kIpv4Refused) {
        // With 12 bits the mask is 0xFFF00000, so 0xAC1FFFFF falls into the block 0xAC100000 and
        // 0xAC200000 does not. Zero bits are handled apart because shifting a 32-bit value by 32
        // is undefined.
        const std::uint32_t mask = block.bits == 0 ? 0 : ~std::uint32_t{0} << (32 - block.bits);
        // The first match decides. The blocks do not overlap, so their order does not matter.
        if ((address & mask) == block.prefix)
            return block.isLoopback && allowLoopback;
    }
    return true;
}

bool isFetchableIpv6(const std::array<unsigned char, 16>& bytes, bool allowLoopback) {
    const auto startsWith = [&bytes](std::initializer_list<unsigned char> prefix) {
        return std::equal(prefix.begin(), prefix.end(), bytes.begin());
    };
    // Covers the first 15 bytes; the last one then tells the loopback address (1) from the
    // unspecified one (0).
    const bool isZeroUpTo = std::all_of(bytes.begin(), bytes.begin() + 15,
        [](unsigned char byte) { return byte == 0; });
    if (isZeroUpTo && bytes[15] == 1)
        return allowLoopback;
    if (isZeroUpTo && bytes[15] == 0)
        return false;
    // An IPv4 address mapped into IPv6 (or the NAT64 prefix) is judged as that IPv4 address.
    const bool isMapped = startsWith({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF});
    const bool isNat64 = startsWith({0x00, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0});
    // Has to come before the test for global unicast, which would refuse both prefixes because
    // they start with a zero byte. Last bytes 0x0A, 0, 0, 1 give 0x0A000001, which is refused as
    // private.
    if (isMapped || isNat64) {
        const std::uint32_t ipv4 = (std::uint32_t{bytes[12]} << 24) | (std::uint32_t{bytes[13]} << 16)
            | (std::uint32_t{bytes[14]} << 8) | bytes[15];
        return isFetchableIpv4(ipv4, allowLoopback);
    }
    const bool isUniqueLocal = (bytes[0] & 0xFE) == 0xFC;
    const bool isLinkLocal = bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0x80;
    const bool isSiteLocal = bytes[0] == 0xFE && (bytes[1] & 0xC0) == 0xC0;
    const bool isMulticast = bytes[0] == 0xFF;
    const bool isDocumentation = startsWith({0x20, 0x01, 0x0D, 0xB8});
    // Only global unicast (2000::/3) is public at all.
    const bool isGlobal = (bytes[0] & 0xE0) == 0x20;
    // The mask 0xE0 leaves first bytes 0x20 to 0x3F. Of the ranges named above, only the
    // documentation prefix lies within them.
    return isGlobal && !isUniqueLocal && !isLinkLocal && !isSiteLocal && !isMulticast && !isDocumentation;
}

std::vector<std::string> systemResolve(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type, getaddrinfo may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return {};
    std::vector<std::string> addresses;
    for (const auto* entry = found; entry; entry = entry->ai_next) {
        // Starts out empty, so an entry of another family, or one that cannot be converted, is
        // left out below.
        char text[INET6_ADDRSTRLEN] = {};
        if (entry->ai_family == AF_INET)
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr, text, sizeof text);
        else if (entry->ai_family == AF_INET6)
            inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr, text, sizeof text);
        if (text[0] != '\0')
            addresses.emplace_back(text);
    }
    ::freeaddrinfo(found);
    return addresses;
}

// Lets unique_ptr free the URL handle on every way out of readUrl.
struct ParsedUrlRelease {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct UrlParts {
    std::string scheme;
    std::string host;
    std::string port;
};

// Gives nothing when curl cannot parse the URL or one of the three parts is missing. The flag for
// the port fills in the scheme's default when the URL names none, so the port is never empty by
// omission.
std::optional<UrlParts> readUrl(const std::string& url) {
    std::unique_ptr<CURLU, ParsedUrlRelease> handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    std::optional<UrlParts> parts;
    if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK
        && curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK
        && curl_url_get(handle.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
        parts = UrlParts{scheme, host, port};
        // Host names ignore case, but the comparison with the allowed hosts does not, so the host
        // is lowered first.
        for (auto& character : parts->host)
            if (character >= 'A' && character <= 'Z')
                character = static_cast<char>(character - 'A' + 'a');
        // An IPv6 literal comes with brackets, which neither the resolver nor inet_pton accepts.
        if (parts->host.size() > 2 && parts->host.front() == '[' && parts->host.back() == ']')
            parts->host = parts->host.substr(1, parts->host.size() - 2);
    }
    // The parts were copied into strings above, so curl's buffers can go. Those never filled are
    // still null, which curl_free ignores.
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    return parts;
}

} // namespace

bool isFetchableAddress(const std::string& address, bool allowLoopback) {
    in_addr ipv4{};
    // inet_pton fills in network byte order, while the block table is in host order, hence ntohl.
    if (inet_pton(AF_INET, address.c_str(), &ipv4) == 1)
        return isFetchableIpv4(ntohl(ipv4.s_addr), allowLoopback);
    std::array<unsigned char, 16> ipv6{};
    if (inet_pton(AF_INET6, address.c_str(), ipv6.data()) == 1)
        return isFetchableIpv6(ipv6, allowLoopback);
    return false;
}

Result<std::string> fetchCover(const std::string& url, const ImportSettings& settings) {
    const auto parts = readUrl(url);
    if (!parts || (parts->scheme != "https" && parts->scheme != "http"))
        return ApiError::badRequest(kTextCoverAddressRefused);
    // The image hosts serve on their scheme's port; no other port of theirs is probed.
    const bool isDefaultPort = (parts->scheme == "https" && parts->port == "443")
        || (parts->scheme == "http" && parts->port == "80");
    // allowLoopbackCovers lifts the port rule as well as the loopback rule; the list of hosts
    // applies regardless.
    if (!isDefaultPort && !settings.allowLoopbackCovers)
        return ApiError::badRequest(kTextCoverAddressRefused);
    const auto& hosts = settings.coverHosts;
    if (std::find(hosts.begin(), hosts.end(), parts->host) == hosts.end())
        return ApiError::badRequest(kTextCoverAddressRefused);

    // Only a host on the list gets this far, so no other name is looked up. Addresses from a
    // resolveHost set in the settings go through the same checks as the system's.
    const auto addresses = settings.resolveHost ? settings.resolveHost(parts->host) : systemResolve(parts->host);
    if (addresses.empty())
        return ApiError{502, {kTextCoverUnreachable}};
    // One refused address refuses the host: a name that answers both kinds is not trusted.
    for (const auto& address : addresses) {
        if (!isFetchableAddress(address, settings.allowLoopbackCovers)) {
            logLine("import: cover host \"" + escapeForLog(parts->host) + "\" resolves to a refused address");
            return ApiError::badRequest(kTextCoverAddressRefused);
        }
    }

    OutgoingRequest request;
    request.url = url;
    // Carries the address just checked, since another lookup of the name could give a different
    // one.
    request.pinnedAddress = addresses.front();
    request.timeoutSeconds = settings.timeoutSeconds;
    request.maxAnswerBytes = settings.maxCoverBytes;
    const auto sent = sendOutgoing(request);
    // Only an oversized answer gets its own text; all other failures read as unreachable.
    if (const auto* failure = std::get_if<OutgoingFailure>(&sent))
        return ApiError{502, {*failure == OutgoingFailure::TooLarge ? kTextCoverTooLarge : kTextCoverUnreachable}};
    const auto& answer = std::get<OutgoingAnswer>(sent);
    // Redirects are not followed: a 3xx is as much a failure as a 404.
    if (answer.status != 200 || answer.body.empty())
        return ApiError{502, {kTextCoverUnreachable}};
    return answer.body;
}

} // namespace kavrel::server
