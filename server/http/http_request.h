#pragma once

// One request as the HTTP layer read it off the connection: method, decoded path and query,
// the header fields and the whole body. The router and the handlers see only this.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavrel::server {

enum class Method { Get, Post, Put, Patch, Delete };

struct HttpRequest {
    Method method = Method::Get;
    // The path without the query, percent-decoded.
    std::string path;
    // The query's name=value pairs in their order, percent-decoded ("+" is a blank).
    std::vector<std::pair<std::string, std::string>> query;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The peer's address, or the one a trusted proxy named.
    std::string remoteAddress;

    // The first field of that name (names compare without case); empty when absent.
    std::string_view header(std::string_view name) const;
};

// "%41b+c" -> "Ab c" when plusIsBlank. Malformed escapes stay as they are.
std::string percentDecode(std::string_view text, bool plusIsBlank);

// What the limits per client address count as one client: an IPv4 address itself, and an IPv6 address's
// /64 network ("2001:db8:1:2::/64"), as a host is commonly given a whole one. Text that is no address is
// returned as it is.
std::string addressGroup(const std::string& address);

// Splits "/a/b?x=1&y" into the decoded path and the decoded query pairs.
void splitTarget(std::string_view target, std::string& path, std::vector<std::pair<std::string, std::string>>& query);

} // namespace kavrel::server
