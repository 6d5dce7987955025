/*
 * Looks up and replaces headers in a list, comparing names without regard to case as HTTP
 * requires.
 */
#include "http_transport.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace kavrel {
namespace {

bool sameName(std::string_view left, std::string_view right) {
    return left.size() == right.size() && std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) {
        // std::tolower is undefined for negative values, which a plain char may hold, hence the
        // casts.
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

} // namespace

std::optional<std::string> headerValue(const std::vector<HttpHeader>& headers, std::string_view name) {
    for (const auto& header : headers) {
        if (sameName(header.name, name))
            return header.value;
    }
    return std::nullopt;
}

void setHeader(std::vector<HttpHeader>& headers, std::string name, std::string value) {
    auto replaced = std::find_if(headers.begin(), headers.end(), [&](const HttpHeader& h) { return sameName(h.name, name); });
    if (replaced == headers.end()) {
        headers.push_back({std::move(name), std::move(value)});
        return;
    }
    replaced->name = std::move(name);
    replaced->value = std::move(value);
    // Compares with replaced->name because name has been moved from. Setting "a" to 9 in A:1, b:2,
    // a:3 gives a:9, b:2: the first match keeps its place and later ones go.
    headers.erase(std::remove_if(std::next(replaced), headers.end(),
                      [&](const HttpHeader& h) { return sameName(h.name, replaced->name); }),
        headers.end());
}

} // namespace kavrel
