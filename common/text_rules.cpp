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

} // namespace kavrel
