#include "common/text_rules.h"

#include <array>

namespace kavrel {

namespace {

// Encoded Unicode white space beyond ASCII.
constexpr std::array<std::string_view, 19> kUnicodeSpaces{
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
    "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

bool isAsciiBlank(char character) {
    return character == ' ' || character == '\t' || character == '\n' || character == '\r' || character == '\v'
        || character == '\f';
}

// The length of the white space that starts (front) or ends (!front) the text; 0 when none.
std::size_t spaceAt(std::string_view text, bool front) {
    if (text.empty())
        return 0;
    if (isAsciiBlank(front ? text.front() : text.back()))
        return 1;
    for (const auto space : kUnicodeSpaces)
        if (front ? text.starts_with(space) : text.ends_with(space))
            return space.size();
    return 0;
}

} // namespace

std::string trimBlanks(std::string_view text) {
    while (const auto length = spaceAt(text, true))
        text.remove_prefix(length);
    while (const auto length = spaceAt(text, false))
        text.remove_suffix(length);
    return std::string(text);
}

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    for (const char character : text)
        if ((static_cast<unsigned char>(character) & 0xC0) != 0x80)
            ++count;
    return count;
}

bool isValidUtf8(std::string_view text) {
    std::size_t index = 0;
    while (index < text.size()) {
        const auto lead = static_cast<unsigned char>(text[index]);
        if (lead < 0x80) {
            ++index;
            continue;
        }
        // The sequence's length and the range its second byte must lie in (which rules out overlong forms,
        // surrogates and code points beyond U+10FFFF); every later byte is 0x80-0xBF.
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (text.size() - index < length)
            return false;
        const auto second = static_cast<unsigned char>(text[index + 1]);
        if (second < low || second > high)
            return false;
        for (std::size_t next = index + 2; next < index + length; ++next)
            if ((static_cast<unsigned char>(text[next]) & 0xC0) != 0x80)
                return false;
        index += length;
    }
    return true;
}

} // namespace kavrel
