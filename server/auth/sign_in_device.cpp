#include "server/auth/sign_in_device.h"

#include "common/text_rules.h"

#include <cstdint>
#include <optional>
#include <span>

namespace kavrel::server {

namespace {

// The length of the UTF-8 sequence a byte starts; 0 for a byte that starts none.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 0;
}

// C0 controls, DEL, and the C1 controls U+0080 to U+009F (encoded as C2 80 to C2 9F).
bool isControlCharacter(std::string_view character) {
    const auto lead = static_cast<unsigned char>(character[0]);
    if (character.size() == 1)
        return lead < 0x20 || lead == 0x7F;
    return character.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(character[1]) < 0xA0;
}

// Browsers and systems by the words their User-Agent carries, the narrower first: Edge and Opera also say
// "Chrome", Chrome also says "Safari", Android also says "Linux".
struct UserAgentMark {
    std::string_view word;
    std::string_view name;
};

constexpr UserAgentMark kBrowsers[] = {
    {"Edg/", "Edge"},
    {"OPR/", "Opera"},
    {"Firefox/", "Firefox"},
    {"Chromium/", "Chromium"},
    {"Chrome/", "Chrome"},
    {"Safari/", "Safari"},
};

constexpr UserAgentMark kSystems[] = {
    {"Android", "Android"},
    {"iPhone", "iPhone"},
    {"iPad", "iPad"},
    {"Windows", "Windows"},
    {"Mac OS X", "macOS"},
    {"CrOS", "ChromeOS"},
    {"Linux", "Linux"},
};

std::optional<std::string_view> firstMark(std::string_view userAgent, std::span<const UserAgentMark> marks) {
    for (const auto& mark : marks)
        if (userAgent.find(mark.word) != std::string_view::npos)
            return mark.name;
    return std::nullopt;
}

std::string joinedNames(std::string_view first, std::string_view second) {
    if (first.empty() || second.empty())
        return std::string(first.empty() ? second : first);
    return std::string(first) + " · " + std::string(second);
}

// "Firefox · Windows" for a browser's "Mozilla/5.0 (...) ..."; none when it names neither a known browser
// nor a known system.
std::optional<std::string> browserName(std::string_view userAgent) {
    const auto browser = firstMark(userAgent, kBrowsers);
    const auto system = firstMark(userAgent, kSystems);
    if (!browser && !system)
        return std::nullopt;
    return joinedNames(browser.value_or(""), system.value_or(""));
}

// "Kavrel 0.3.0 · Linux x86_64" for "Kavrel/0.3.0 (Linux x86_64) ...": the first product with its version,
// and the comment right after it; none when the text does not start with "Product/Version".
std::optional<std::string> productName(std::string_view userAgent) {
    const auto end = userAgent.find(' ');
    const auto product = userAgent.substr(0, end);
    const auto slash = product.find('/');
    if (slash == 0 || slash == std::string_view::npos || slash + 1 == product.size())
        return std::nullopt;
    const auto name = std::string(product.substr(0, slash)) + " " + std::string(product.substr(slash + 1));
    if (end == std::string_view::npos)
        return name;
    const auto rest = userAgent.substr(end + 1);
    const auto close = rest.find(')');
    if (!rest.starts_with('(') || close == std::string_view::npos)
        return name;
    return joinedNames(name, trimBlanks(rest.substr(1, close - 1)));
}

} // namespace

std::string cleanUserAgent(std::string_view header) {
    std::string cleaned;
    std::size_t characters = 0;
    std::size_t index = 0;
    while (index < header.size() && characters < kMaxUserAgentCharacters) {
        const auto length = sequenceLength(static_cast<unsigned char>(header[index]));
        const auto character = header.substr(index, length == 0 ? 1 : length);
        if (length == 0 || character.size() != length || !isValidUtf8(character)) {
            ++index;  // a stray byte: dropped, the next one may start a character again
            continue;
        }
        index += length;
        if (isControlCharacter(character))
            continue;
        cleaned.append(character);
        ++characters;
    }
    return trimBlanks(cleaned);
}

std::string deviceName(std::string_view userAgent) {
    if (userAgent.starts_with("Mozilla/")) {
        if (auto name = browserName(userAgent))
            return *name;
        return std::string(userAgent);
    }
    if (auto name = productName(userAgent))
        return *name;
    return std::string(userAgent);
}

} // namespace kavrel::server
