#pragma once

// Rules for user-entered text that the client and the service must apply alike: what a field holds after
// trimming, and how long it is.

#include <cstddef>
#include <string>
#include <string_view>

namespace kavrel {

// The text without white space at either end: ASCII blanks, tabs and line breaks, and every Unicode space
// (no-break, ideographic, mathematical and the other spaces of the separator classes, NEL, line and paragraph
// separators).
std::string trimBlanks(std::string_view text);

// The number of characters (code points) of UTF-8 text; the unit of every length limit.
std::size_t characterCount(std::string_view text);

// Whether the bytes are well-formed UTF-8: no stray or missing continuation bytes, no overlong forms, no
// surrogates, nothing beyond U+10FFFF.
bool isValidUtf8(std::string_view text);

} // namespace kavrel
