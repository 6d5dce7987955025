/*
 * Paints a cover in memory and encodes it as PNG by hand, with zlib supplying only the compression
 * and the checksums. renderCoverPng starts a random state from the seed, takes hues, disc
 * positions and the band from it, and paints gradient, shapes, initial and bottom strip onto a
 * Canvas, each layer blended over what is already there. Canvas::png then turns the pixels into
 * scan lines, compresses them and wraps them in chunks. The random state is local to the call, so
 * the same initial and seed give the same picture again.
 */
#include "server/demo/cover_art.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace kavrel::server {

namespace {

// A 5x7 pixel font: seven rows per glyph, the five low bits of each row from left to right.
struct Glyph {
    char character;
    std::array<std::uint8_t, 7> rows;
};

// Holds upper-case letters and digits only, which is enough because coverInitial turns lower case
// into upper case. The diagonal in '0' sets it apart from 'O'.
constexpr Glyph kGlyphs[] = {
    {'A', {0b01110, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001}},
    {'B', {0b11110, 0b10001, 0b10001, 0b11110, 0b10001, 0b10001, 0b11110}},
    {'C', {0b01110, 0b10001, 0b10000, 0b10000, 0b10000, 0b10001, 0b01110}},
    {'D', {0b11110, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b11110}},
    {'E', {0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b11111}},
    {'F', {0b11111, 0b10000, 0b10000, 0b11110, 0b10000, 0b10000, 0b10000}},
    {'G', {0b01110, 0b10001, 0b10000, 0b10111, 0b10001, 0b10001, 0b01111}},
    {'H', {0b10001, 0b10001, 0b10001, 0b11111, 0b10001, 0b10001, 0b10001}},
    {'I', {0b01110, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110}},
    {'J', {0b00111, 0b00010, 0b00010, 0b00010, 0b00010, 0b10010, 0b01100}},
    {'K', {0b10001, 0b10010, 0b10100, 0b11000, 0b10100, 0b10010, 0b10001}},
    {'L', {0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b10000, 0b11111}},
    {'M', {0b10001, 0b11011, 0b10101, 0b10101, 0b10001, 0b10001, 0b10001}},
    {'N', {0b10001, 0b10001, 0b11001, 0b10101, 0b10011, 0b10001, 0b10001}},
    {'O', {0b01110, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110}},
    {'P', {0b11110, 0b10001, 0b10001, 0b11110, 0b10000, 0b10000, 0b10000}},
    {'Q', {0b01110, 0b10001, 0b10001, 0b10001, 0b10101, 0b10010, 0b01101}},
    {'R', {0b11110, 0b10001, 0b10001, 0b11110, 0b10100, 0b10010, 0b10001}},
    {'S', {0b01111, 0b10000, 0b10000, 0b01110, 0b00001, 0b00001, 0b11110}},
    {'T', {0b11111, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100, 0b00100}},
    {'U', {0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01110}},
    {'V', {0b10001, 0b10001, 0b10001, 0b10001, 0b10001, 0b01010, 0b00100}},
    {'W', {0b10001, 0b10001, 0b10001, 0b10101, 0b10101, 0b10101, 0b01010}},
    {'X', {0b10001, 0b10001, 0b01010, 0b00100, 0b01010, 0b10001, 0b10001}},
    {'Y', {0b10001, 0b10001, 0b01010, 0b00100, 0b00100, 0b00100, 0b00100}},
    {'Z', {0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b10000, 0b11111}},
    {'0', {0b01110, 0b10001, 0b10011, 0b10101, 0b11001, 0b10001, 0b01110}},
    {'1', {0b00100, 0b01100, 0b00100, 0b00100, 0b00100, 0b00100, 0b01110}},
    {'2', {0b01110, 0b10001, 0b00001, 0b00010, 0b00100, 0b01000, 0b11111}},
    {'3', {0b11111, 0b00010, 0b00100, 0b00010, 0b00001, 0b10001, 0b01110}},
    {'4', {0b00010, 0b00110, 0b01010, 0b10010, 0b11111, 0b00010, 0b00010}},
    {'5', {0b11111, 0b10000, 0b11110, 0b00001, 0b00001, 0b10001, 0b01110}},
    {'6', {0b00110, 0b01000, 0b10000, 0b11110, 0b10001, 0b10001, 0b01110}},
    {'7', {0b11111, 0b00001, 0b00010, 0b00100, 0b01000, 0b01000, 0b01000}},
    {'8', {0b01110, 0b10001, 0b10001, 0b01110, 0b10001, 0b10001, 0b01110}},
    {'9', {0b01110, 0b10001, 0b10001, 0b01111, 0b00001, 0b00010, 0b01100}},
};

// Channels run from 0 to 255 and stay fractional, so stacked blends lose nothing to rounding
// before png() makes bytes of them.
struct Colour {
    double red = 0;
    double green = 0;
    double blue = 0;
};

// A saturated colour of the hue (0..1) at the given lightness.
Colour hueColour(double hue, double lightness) {
    auto channel = [&](double offset) {
        // A triangle wave over the six sectors of the colour wheel, cut to 0..1. Hue 0 gives red
        // |0-3|-1 = 2, clamped to 1, and green |4-3|-1 = 0 and blue |2-3|-1 = 0, so pure red; at
        // lightness 0.85 its channel is 216.75.
        const double value = std::abs(std::fmod(hue * 6 + offset, 6.0) - 3) - 1;
        return std::clamp(value, 0.0, 1.0) * lightness * 255;
    };
    return {channel(0), channel(4), channel(2)};
}

// Linear per channel: amount 0 keeps `from`, 1 gives `to`. From 0 to 255 at 0.12 the result is
// 30.6.
Colour mix(const Colour& from, const Colour& to, double amount) {
    return {from.red + (to.red - from.red) * amount, from.green + (to.green - from.green) * amount,
        from.blue + (to.blue - from.blue) * amount};
}

class Canvas {
public:
    // The pixels lie row after row and start black, as Colour defaults to zeros.
    Canvas(int width, int height) : m_width(width), m_height(height), m_pixels(static_cast<std::size_t>(width * height)) {}

    void blend(int x, int y, const Colour& colour, double opacity) {
        // Points outside the picture are dropped, so callers may let a shape hang over an edge.
        // Without the check a negative x would land in the row above or before the vector.
        if (x < 0 || y < 0 || x >= m_width || y >= m_height)
            return;
        auto& pixel = m_pixels[static_cast<std::size_t>(y * m_width + x)];
        pixel = mix(pixel, colour, opacity);
    }

    void fillRect(int left, int top, int width, int height, const Colour& colour, double opacity) {
        for (int y = top; y < top + height; ++y)
            for (int x = left; x < left + width; ++x)
                blend(x, y, colour, opacity);
    }

    int width() const { return m_width; }
    int height() const { return m_height; }

    std::string png() const {
        // Every scan line starts with filter type 0 (none).
        std::vector<unsigned char> raw;
        // Three bytes per pixel and one filter byte per line: 240 x 360 needs 360 * 721 = 259560
        // bytes.
        raw.reserve(static_cast<std::size_t>(m_height * (m_width * 3 + 1)));
        for (int y = 0; y < m_height; ++y) {
            raw.push_back(0);
            for (int x = 0; x < m_width; ++x) {
                const auto& pixel = m_pixels[static_cast<std::size_t>(y * m_width + x)];
                for (const double channel : {pixel.red, pixel.green, pixel.blue})
                    raw.push_back(static_cast<unsigned char>(std::clamp(std::lround(channel), 0L, 255L)));
            }
        }
        // compressBound gives the largest size the result can have. compress2 reads it as the room
        // available and overwrites it with the length used, to which the string is cut afterwards.
        uLongf compressedSize = compressBound(static_cast<uLong>(raw.size()));
        std::string compressed(compressedSize, '\0');
        if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &compressedSize, raw.data(),
                static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION)
            != Z_OK)
            throw std::runtime_error("cannot compress the cover image");
        compressed.resize(compressedSize);

        std::string header;
        appendNumber(header, static_cast<std::uint32_t>(m_width));
        appendNumber(header, static_cast<std::uint32_t>(m_height));
        // The explicit length 5 is needed: the literal holds zero bytes, and without it the string
        // would end after the first two.
        header += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits per channel, RGB, no interlace

        // The fixed PNG signature has to be the first eight bytes, with IHDR as the first chunk
        // and IEND as the last.
        std::string out("\x89PNG\r\n\x1a\n", 8);
        appendChunk(out, "IHDR", header);
        appendChunk(out, "IDAT", compressed);
        appendChunk(out, "IEND", {});
        return out;
    }

private:
    // Writes the highest byte first, as PNG demands on any machine: 240 becomes 00 00 00 F0.
    static void appendNumber(std::string& out, std::uint32_t value) {
        for (const int shift : {24, 16, 8, 0})
            out += static_cast<char>((value >> shift) & 0xFF);
    }

    // The length counts the data alone, while the checksum covers type and data. `type` must have
    // four characters, as exactly four are read.
    static void appendChunk(std::string& out, const char* type, const std::string& data) {
        appendNumber(out, static_cast<std::uint32_t>(data.size()));
        const std::string typed = std::string(type, 4) + data;
        out += typed;
        appendNumber(out, static_cast<std::uint32_t>(
                              crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
    }

    int m_width;
    int m_height;
    std::vector<Colour> m_pixels;
};

// SplitMix64: small, fast and good enough to vary the pictures.
std::uint64_t nextRandom(std::uint64_t& state) {
    // Advances the caller's state, so each call gives the next number. The unsigned arithmetic
    // wraps by definition.
    std::uint64_t value = (state += 0x9E3779B97F4A7C15ULL);
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ULL;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBULL;
    return value ^ (value >> 31);
}

double unit(std::uint64_t& state) {
    // The top 53 bits fit a double exactly, so the result reaches 0 but never 1.
    return static_cast<double>(nextRandom(state) >> 11) / static_cast<double>(1ULL << 53);
}

const Glyph* findGlyph(char character) {
    for (const auto& glyph : kGlyphs)
        if (glyph.character == character)
            return &glyph;
    // Also the answer for '\0' and lower-case letters, which have no glyph.
    return nullptr;
}

} // namespace

// Bytes of non-ASCII UTF-8 characters fall in none of the ranges and are skipped: "<b>élan</b>"
// gives 'L', "千与千寻" gives '\0'.
char coverInitial(std::string_view name) {
    bool insideTag = false;
    for (const char character : name) {
        if (character == '<')
            insideTag = true;
        else if (character == '>')
            insideTag = false;
        else if (!insideTag && ((character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z')
                                   || (character >= '0' && character <= '9')))
            return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A') : character;
    }
    return '\0';
}

std::string renderCoverPng(char initial, std::uint64_t seed) {
    // The order of the unit() calls below is part of the result: a call added, removed or moved
    // changes the pictures of existing seeds.
    std::uint64_t state = seed;
    Canvas canvas(kCoverWidth, kCoverHeight);
    const double hue = unit(state);
    const Colour top = hueColour(hue, 0.85);
    // The lower hue lies 0.12 to 0.37 further round the wheel, and fmod brings it back below 1:
    // hue 0.9 with a draw of 0.4 gives 1.12, so 0.12.
    const Colour bottom = hueColour(std::fmod(hue + 0.12 + unit(state) * 0.25, 1.0), 0.25);
    const Colour white{255, 255, 255};
    const Colour black{0, 0, 0};

    for (int y = 0; y < canvas.height(); ++y) {
        // Dividing by height - 1 lets the last row reach the bottom colour exactly: 359 / 359 = 1.
        const auto colour = mix(top, bottom, static_cast<double>(y) / (canvas.height() - 1));
        for (int x = 0; x < canvas.width(); ++x)
            canvas.blend(x, y, colour, 1.0);
    }

    // Two soft discs and a diagonal band.
    for (int disc = 0; disc < 2; ++disc) {
        const double centreX = unit(state) * canvas.width();
        const double centreY = unit(state) * canvas.height();
        // A radius of 50 to 140 around a centre anywhere in the picture, so a disc may be cut off
        // by the edge.
        const double radius = 50 + unit(state) * 90;
        for (int y = 0; y < canvas.height(); ++y)
            for (int x = 0; x < canvas.width(); ++x)
                if (std::hypot(x - centreX, y - centreY) < radius)
                    canvas.blend(x, y, disc == 0 ? white : black, 0.12);
    }
    // The band crosses the middle column at `offset` and covers less than 14 pixels above and
    // below its line, measured vertically.
    const double slope = 0.4 + unit(state);
    const double offset = unit(state) * canvas.height();
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            if (std::abs(y - (offset + slope * (x - canvas.width() / 2.0))) < 14)
                canvas.blend(x, y, white, 0.10);

    // The initial, 5x7 cells of 24 pixels, with a shadow.
    constexpr int kCell = 24;
    const int left = (canvas.width() - 5 * kCell) / 2;
    // With 24-pixel cells the glyph is 120 x 168. It starts at x 60 and y 96 - 20 = 76, a little
    // above the middle.
    const int topEdge = (canvas.height() - 7 * kCell) / 2 - 20;
    if (const auto* glyph = findGlyph(initial)) {
        // The shadow has to come first, as the white pass goes over it. `dx` shifts both right and
        // down, by 6 pixels for the shadow.
        for (const auto& [dx, colour, opacity] : {std::tuple{6, black, 0.35}, std::tuple{0, white, 0.92}})
            for (int row = 0; row < 7; ++row)
                for (int column = 0; column < 5; ++column)
                    if (glyph->rows[static_cast<std::size_t>(row)] & (1 << (4 - column)))
                        canvas.fillRect(left + column * kCell + dx, topEdge + row * kCell + dx, kCell, kCell, colour,
                            opacity);
    } else {
        // A diamond stands in for a name without a Latin initial.
        const int centreX = canvas.width() / 2;
        const int centreY = topEdge + 7 * kCell / 2;
        for (int y = -70; y <= 70; ++y)
            for (int x = -70; x <= 70; ++x)
                if (std::abs(x) + std::abs(y) <= 70)
                    canvas.blend(centreX + x, centreY + y, white, 0.85);
    }
    // Darkens the last 36 rows, 324 to 359, over everything drawn before.
    canvas.fillRect(0, canvas.height() - 36, canvas.width(), 36, black, 0.30);
    return canvas.png();
}

} // namespace kavrel::server
