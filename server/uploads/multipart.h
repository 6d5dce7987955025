#pragma once

// A small, bounded reader of multipart/form-data bodies (RFC 7578 on RFC 2046). It reads a few
// parts with short headers and keeps no copy of their content: each part's data points into the
// body, which must outlive the parts.
//
// Stricter than the RFCs allow, because its only clients are ours: no preamble before the first
// delimiter, no folded header lines, and at most kMaxMultipartParts parts.

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kavrel::server {

inline constexpr std::size_t kMaxMultipartParts = 4;
// The header block of one part, its blank line included.
inline constexpr std::size_t kMaxPartHeaderBytes = 1024;
inline constexpr std::size_t kMaxPartHeaderLines = 8;

struct MultipartPart {
    // The "name" of its Content-Disposition; every part has one.
    std::string name;
    // The "filename" as the client sent it; only ever shown, never used as a path.
    std::string fileName;
    // The declared Content-Type; empty when absent.
    std::string contentType;
    std::string_view data;
};

enum class MultipartError {
    // The Content-Type is not multipart/form-data.
    NotMultipart,
    // The boundary parameter is missing or breaks RFC 2046's rules.
    BadBoundary,
    // A delimiter, header or Content-Disposition is wrong, or the closing delimiter is missing.
    Malformed,
    TooManyParts,
    HeaderTooLong,
};

// The parts of `body` sent with the Content-Type header `contentType`, in their order.
std::variant<std::vector<MultipartPart>, MultipartError> parseMultipart(
    std::string_view contentType, std::string_view body);

} // namespace kavrel::server
