#pragma once

// Small helpers for user-entered text.

#include <cstddef>
#include <string>
#include <string_view>

namespace kavrel::server {

// The text without white space (ASCII blanks, tabs, line breaks, and the no-break, ideographic
// and other Unicode spaces) at either end.
std::string trimBlanks(std::string_view text);

// The number of characters (code points) of UTF-8 text.
std::size_t codePointCount(std::string_view text);

} // namespace kavrel::server
