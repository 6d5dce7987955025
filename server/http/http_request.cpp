/*
 * Turns the raw text of a request into what handlers read: splitTarget cuts the target at its
 * delimiters and passes each piece through percentDecode, which relies on hexValue. Header lookup
 * compares names by ASCII letters only. addressGroup reduces a client address to the key under
 * which limits count it. No state is shared between calls.
 */
#include "server/http/http_request.h"

#include <arpa/inet.h>

#include <array>

namespace kavrel::server {

namespace {

// Answers -1 for a character that is no hex digit, so callers must test the sign before combining
// digits.
int hexValue(char character) {
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    return -1;
}

bool equalsIgnoringCase(std::string_view left, std::string_view right) {
    if (left.size() != right.size())
        return false;
    for (std::size_t index = 0; index < left.size(); ++index) {
        auto lower = [](char character) {
            return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
        };
        if (lower(left[index]) != lower(right[index]))
            return false;
    }
    return true;
}

} // namespace

// The view points into headers and holds only while that field is unchanged.
std::string_view HttpRequest::header(std::string_view name) const {
    for (const auto& [fieldName, value] : headers)
        if (equalsIgnoringCase(fieldName, name))
            return value;
    return {};
}

std::string percentDecode(std::string_view text, bool plusIsBlank) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        if (character == '%' && index + 2 < text.size()) {
            const int high = hexValue(text[index + 1]);
            const int low = hexValue(text[index + 2]);
            if (high >= 0 && low >= 0) {
                decoded += static_cast<char>(high * 16 + low);
                // Together with the loop's own step this passes the whole escape; decoded text is
                // not decoded again, so "%2541" gives "%41".
                index += 2;
                continue;
            }
        }
        decoded += plusIsBlank && character == '+' ? ' ' : character;
    }
    return decoded;
}

void splitTarget(std::string_view target, std::string& path, std::vector<std::pair<std::string, std::string>>& query) {
    const auto questionMark = target.find('?');
    // Cutting comes before decoding, so an escaped "%3F" stays part of the path. target must not
    // view path's or query's own text, as both are overwritten while it is still read.
    path = percentDecode(target.substr(0, questionMark), false);
    query.clear();
    if (questionMark == std::string_view::npos)
        return;
    auto rest = target.substr(questionMark + 1);
    while (!rest.empty()) {
        const auto ampersand = rest.find('&');
        const auto pair = rest.substr(0, ampersand);
        if (!pair.empty()) {
            // Only the first "=" divides: "a=b=c" gives "a" and "b=c", while "y" alone gets an
            // empty value.
            const auto equals = pair.find('=');
            query.emplace_back(percentDecode(pair.substr(0, equals), true),
                equals == std::string_view::npos ? std::string() : percentDecode(pair.substr(equals + 1), true));
        }
        if (ampersand == std::string_view::npos)
            break;
        rest.remove_prefix(ampersand + 1);
    }
}

std::string addressGroup(const std::string& address) {
    std::array<unsigned char, 16> bytes{};
    // IPv4 text fails this parse too and so becomes its own group.
    if (::inet_pton(AF_INET6, address.c_str(), bytes.data()) != 1)
        return address;
    // The interface half of the address names a device within the network, not another client.
    for (std::size_t index = 8; index < bytes.size(); ++index)
        bytes[index] = 0;
    std::array<char, INET6_ADDRSTRLEN> text{};
    if (!::inet_ntop(AF_INET6, bytes.data(), text.data(), text.size()))
        return address;
    return std::string(text.data()) + "/64";
}

} // namespace kavrel::server
