/*
 * Turns titles and search input into folded text, and folded text into LIKE patterns. foldCase
 * walks the UTF-8 bytes: decode yields a code point, lower maps it to its small letter and encode
 * appends it as UTF-8 again. searchColumn joins folded titles into one string, while the two
 * pattern functions only escape, so their caller has to fold the text first. Column and pattern
 * agree only if both went through the same folding, so a change to lower also concerns columns
 * built before it.
 */
#include "server/media/search_text.h"

#include <cstdint>
#include <optional>

namespace kavrel::server {

namespace {

// Decodes the code point at `position` and advances past it; none (advancing one byte) for a
// byte that does not start a valid, shortest-form UTF-8 sequence.
std::optional<char32_t> decode(std::string_view text, std::size_t& position) {
    const auto lead = static_cast<unsigned char>(text[position]);
    std::size_t length = 0;
    char32_t codePoint = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        ++position;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    } else {
        ++position;
        return std::nullopt;
    }
    // A sequence cut off by the end of the text stops here; the loop below would otherwise read
    // past the view.
    if (position + length > text.size()) {
        ++position;
        return std::nullopt;
    }
    for (std::size_t index = 1; index < length; ++index) {
        const auto continuation = static_cast<unsigned char>(text[position + index]);
        if ((continuation & 0xC0) != 0x80) {
            // Only the lead byte is skipped, so the byte that broke the sequence is decoded
            // afresh: in C3 41 the C3 is dropped and the "A" still counts.
            ++position;
            return std::nullopt;
        }
        codePoint = (codePoint << 6) | (continuation & 0x3F);
    }
    // C0 AF, for example, decodes to 0x2F, which is below the minimum of 0x80 for two bytes.
    // Surrogates and values above 0x10FFFF are refused too, so encode never receives them.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        ++position;
        return std::nullopt;
    }
    position += length;
    return codePoint;
}

void encode(char32_t codePoint, std::string& out) {
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

char32_t lower(char32_t c) {
    if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return c + 0x20;
    // Latin Extended-A: capital and small letters alternate; the run 0139-0148 and 0179-017E
    // starts on an odd code point.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return c % 2 == 0 ? c + 1 : c;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return c % 2 == 1 ? c + 1 : c;
    if (c == 0x178)
        return 0xFF;
    if (c == 0x1E9E)
        return 0xDF;
    // Greek.
    if (c == 0x386)
        return 0x3AC;
    // Accented Greek capitals are not 0x20 away from their small letters as the plain ones are:
    // U+0388 + 37 gives U+03AD.
    if (c >= 0x388 && c <= 0x38A)
        return c + 37;
    if (c == 0x38C)
        return 0x3CC;
    if (c == 0x38E || c == 0x38F)
        return c + 63;
    if ((c >= 0x391 && c <= 0x3A1) || (c >= 0x3A3 && c <= 0x3AB))
        return c + 0x20;
    if (c == 0x3C2)
        return 0x3C3;
    // Cyrillic.
    if (c >= 0x400 && c <= 0x40F)
        return c + 0x50;
    if (c >= 0x410 && c <= 0x42F)
        return c + 0x20;
    // Full-width Latin.
    if (c >= 0xFF21 && c <= 0xFF3A)
        return c + 0x20;
    return c;
}

std::string escapeLike(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char character : text) {
        // The backslash is escaped too, since a bare one would act on the character after it.
        if (character == '%' || character == '_' || character == '\\')
            escaped += '\\';
        escaped += character;
    }
    return escaped;
}

} // namespace

std::string foldCase(std::string_view text) {
    std::string folded;
    folded.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size()) {
        const auto codePoint = decode(text, position);
        // This also removes kSearchSeparator (0x1F), so a title cannot fake a boundary and folded
        // input cannot match across two titles. Skipping is safe for the loop because decode has
        // already advanced.
        if (!codePoint || *codePoint < 0x20 || *codePoint == 0x7F)
            continue;
        encode(lower(*codePoint), folded);
    }
    return folded;
}

// The original title comes first, so a prefix pattern applied to the column tests that title and
// not the translations.
std::string searchColumn(std::string_view originalTitle, const std::vector<std::string>& titles) {
    auto column = foldCase(originalTitle);
    for (const auto& title : titles) {
        column += kSearchSeparator;
        column += foldCase(title);
    }
    return column;
}

std::string containsPattern(std::string_view folded) {
    return "%" + escapeLike(folded) + "%";
}

std::string prefixPattern(std::string_view folded) {
    return escapeLike(folded) + "%";
}

} // namespace kavrel::server
