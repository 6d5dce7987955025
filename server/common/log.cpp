/*
 * Writes log lines to standard error under one lock and renders outside text for use in them.
 * escapeForLog takes the text piece by piece, a piece being an ASCII byte, a whole UTF-8 sequence
 * or one malformed byte, and appends each rendering whole. It remembers the last piece end that
 * leaves room for the cut mark, so a cut does not split an escape or a character. logLine writes
 * its argument unchanged, so escaping has to come before it.
 */
#include "server/common/log.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <utility>

namespace kavrel::server {

namespace {

constexpr std::string_view kCutMark = "...";

std::string hexEscape(unsigned char byte) {
    // Holds the backslash, the x, two digits and the terminating zero.
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    return text;
}

std::string codePointEscape(char32_t codePoint) {
    char text[16];
    std::snprintf(text, sizeof text, "\\u%04x", static_cast<unsigned>(codePoint));
    return text;
}

// The code point of the well-formed UTF-8 sequence at the start of text and its length; none for a
// stray, overlong, surrogate or out-of-range sequence.
std::optional<std::pair<char32_t, std::size_t>> decodeUtf8(std::string_view text) {
    // The text must not be empty; escapeForLog calls this only with at least one byte left.
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 0;
    char32_t codePoint = 0;
    char32_t smallest = 0;
    // c0 and c1 are left out because they could only start overlong forms: c1 bf would give 0x7f,
    // which fits in one byte.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
        codePoint = lead & 0x1f;
        smallest = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        codePoint = lead & 0x0f;
        smallest = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        codePoint = lead & 0x07;
        smallest = 0x10000;
    } else {
        // 80 to bf are continuation bytes without a lead, and f5 would already start at 0x140000,
        // beyond the last code point.
        return std::nullopt;
    }
    if (text.size() < length)
        return std::nullopt;
    for (std::size_t index = 1; index < length; ++index) {
        const auto continuation = static_cast<unsigned char>(text[index]);
        if ((continuation & 0xc0) != 0x80)
            return std::nullopt;
        // Each continuation byte adds six bits: e2 80 a8 goes from 0x2 to 0x80 to 0x2028.
        codePoint = (codePoint << 6) | (continuation & 0x3f);
    }
    // The lead byte alone does not rule these out: e0 80 af comes to 0x2f, below 0x800, and ed a0
    // 80 to the surrogate 0xd800.
    if (codePoint < smallest || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
        return std::nullopt;
    return std::pair{codePoint, length};
}

// Code points that break or reorder a line in a viewer although they are no ASCII control.
bool isInvisibleControl(char32_t codePoint) {
    return (codePoint >= 0x80 && codePoint <= 0x9f) || codePoint == 0x2028 || codePoint == 0x2029
        || (codePoint >= 0x202a && codePoint <= 0x202e) || (codePoint >= 0x2066 && codePoint <= 0x2069);
}

} // namespace

void logLine(std::string_view line) {
    static std::mutex mutex;
    // Held over the text, the line feed and the flush, which together make up one line.
    std::lock_guard lock(mutex);
    std::cerr << line << '\n' << std::flush;
}

std::string escapeForLog(std::string_view text, std::size_t maxBytes) {
    std::string result;
    // Where the text is cut when it turns out too long: the last end of a piece with room behind it for the mark.
    std::size_t cutAt = 0;
    // The min keeps the unsigned subtraction from wrapping when maxBytes is below 3. With maxBytes
    // 10 the room is 7.
    const auto roomBeforeMark = maxBytes - std::min(maxBytes, kCutMark.size());
    std::size_t position = 0;
    while (position < text.size()) {
        const auto byte = static_cast<unsigned char>(text[position]);
        std::size_t consumed = 1;
        // Escaping the backslash too keeps a literal \n in the text distinct from the rendering of
        // a line feed.
        if (byte == '\\' || byte == '"') {
            result += '\\';
            result += static_cast<char>(byte);
        } else if (byte == '\n') {
            result += "\\n";
        } else if (byte == '\r') {
            result += "\\r";
        } else if (byte == '\t') {
            result += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            result += hexEscape(byte);
        } else if (byte < 0x80) {
            result += static_cast<char>(byte);
        } else if (const auto decoded = decodeUtf8(text.substr(position))) {
            const auto [codePoint, length] = *decoded;
            result += isInvisibleControl(codePoint) ? codePointEscape(codePoint)
                                                    : std::string(text.substr(position, length));
            consumed = length;
        } else {
            // Only this one byte is consumed, so a valid character right after a broken one is
            // still recognised.
            result += hexEscape(byte);
        }
        position += consumed;
        // Text rendering to exactly maxBytes stays whole. With maxBytes 10, nine letters and a
        // line feed render to 11 bytes, so the result falls back to 7 letters and the mark.
        if (result.size() > maxBytes) {
            result.resize(cutAt);
            return result + std::string(kCutMark);
        }
        if (result.size() <= roomBeforeMark)
            cutAt = result.size();
    }
    return result;
}

} // namespace kavrel::server
