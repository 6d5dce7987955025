#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavrel::server {

// Writes one line to standard error; lines from concurrent requests never interleave.
// Callers never pass tokens, passwords or request bodies, and pass text from outside the service
// (paths, addresses, header values, error texts that quote them) through escapeForLog.
void logLine(std::string_view line);

inline constexpr std::size_t kLogTextBytes = 200;

// Text from outside the service as it may stand inside double quotes in a log line: it cannot end
// the line or the quotes, nor steer a terminal. Backslash and double quote are escaped with a
// backslash; line feed, carriage return and tab read \n, \r and \t; other control bytes and bytes
// that are not UTF-8 read \xNN; the Unicode line and paragraph separators, C1 controls and
// direction overrides read \uNNNN. Other UTF-8 stays as it is. Text whose rendering would exceed
// maxBytes is cut before that point and ends in "...".
std::string escapeForLog(std::string_view text, std::size_t maxBytes = kLogTextBytes);

} // namespace kavrel::server
