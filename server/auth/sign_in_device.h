#pragma once

// The device a sign-in came from, as the client's User-Agent header tells it. The header is the client's
// own word: it is kept only as a hint for the account's list of sign-ins, cleaned and bounded.

#include <cstddef>
#include <string>
#include <string_view>

namespace kavrel::server {

// The most characters (code points) of a User-Agent header a sign-in keeps.
inline constexpr std::size_t kMaxUserAgentCharacters = 200;

// The header as a sign-in keeps it: control characters and bytes that are not UTF-8 dropped, blanks at
// either end trimmed, at most kMaxUserAgentCharacters characters.
std::string cleanUserAgent(std::string_view header);

// A short readable name of the device of a cleaned User-Agent: "Kavrel 0.3.0 · Linux x86_64" for a
// "Product/Version (Platform)" client, "Firefox · Windows" for a browser, otherwise the text itself;
// "" for "".
std::string deviceName(std::string_view userAgent);

} // namespace kavrel::server
