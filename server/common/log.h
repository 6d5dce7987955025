#pragma once

#include <string_view>

namespace kavrel::server {

// Writes one line to standard error; lines from concurrent requests never interleave.
// Callers never pass tokens, passwords or request bodies.
void logLine(std::string_view line);

} // namespace kavrel::server
