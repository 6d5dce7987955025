#pragma once

#include "result.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel {

struct HttpHeader {
    std::string name;
    std::string value;

    bool operator==(const HttpHeader&) const = default;
};

// One file of a multipart/form-data body.
struct FilePart {
    std::string field; // the part's name
    std::string fileName;
    std::string contentType;
    std::string data;
};

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<HttpHeader> headers;
    std::optional<std::string> body; // sent as is
    std::optional<FilePart> file;    // when set, the body is one multipart part holding it
    // A tighter limit on the answer's size than the transport's own; a larger answer fails.
    std::optional<std::size_t> maxResponseBytes;
};

struct HttpResponse {
    int status = 0;
    std::string body;
};

// The value of a header (names compare case-insensitively), or none.
std::optional<std::string> headerValue(const std::vector<HttpHeader>& headers, std::string_view name);

// Replaces every header of that name (case-insensitively) with one header, or appends it.
void setHeader(std::vector<HttpHeader>& headers, std::string name, std::string value);

using HttpCompletion = Completion<HttpResponse>;

// Carries one HTTP exchange. Any answer, whatever its status, completes with an
// HttpResponse; a failure to get one (no connection, TLS, refused address) completes
// with a ServiceError holding the transport's text and no status.
// start() is called on the UI loop; done runs later on the UI loop, never inside start().
class HttpTransport {
public:
    virtual ~HttpTransport() = default;
    virtual void start(HttpRequest request, HttpCompletion done) = 0;
};

} // namespace kavrel
