/*
 * Builds request paths whose query values are escaped byte by byte. Both public encoders share one
 * loop and differ in the punctuation they keep and in how they write a space. The path builders
 * send their filters through formQuery, which drops the empty ones, and put the fixed route in
 * front.
 */
#include "query_string.h"

namespace kavrel {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool isAlphanumeric(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

template <typename KeepFn>
std::string percentEncode(std::string_view text, KeepFn keep, bool spaceAsPlus) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // Must be unsigned: a negative char would index outside kHex. Byte 0xC3 gives 12 and 3, so
        // "%C3".
        auto c = static_cast<unsigned char>(ch);
        if (isAlphanumeric(c) || keep(c)) {
            out.push_back(ch);
        } else if (spaceAsPlus && c == ' ') {
            // A literal "+" is not in formEncode's keep set and becomes %2B, so it stays distinct
            // from a space.
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0F]);
        }
    }
    return out;
}

} // namespace

std::string encodeUriComponent(std::string_view text) {
    return percentEncode(
        text, [](unsigned char c) { return std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos; },
        false);
}

std::string formEncode(std::string_view text) {
    return percentEncode(
        text, [](unsigned char c) { return std::string_view("*-._").find(static_cast<char>(c)) != std::string_view::npos; },
        true);
}

std::string formQuery(std::initializer_list<QueryParam> params) {
    std::string query;
    for (const auto& param : params) {
        if (param.value.empty())
            continue;
        // Looks at the output, not the position, so skipped leading parameters leave no stray "&".
        if (!query.empty())
            query.push_back('&');
        query += formEncode(param.key);
        query.push_back('=');
        query += formEncode(param.value);
    }
    return query;
}

std::string libraryPath(std::string_view status, std::string_view type, std::string_view genre) {
    auto query = formQuery({{"status", status}, {"type", type}, {"genre", genre}});
    return query.empty() ? "/library" : "/library?" + query;
}

std::string mediaSearchPath(std::string_view q, std::string_view type, std::string_view genre) {
    return "/media/search?" + formQuery({{"q", q}, {"type", type}, {"genre", genre}});
}

} // namespace kavrel
