#pragma once

// Cover images the demo catalogue draws itself: a colour gradient, a few shapes and the
// title's initial, as PNG.

#include <cstdint>
#include <string>
#include <string_view>

namespace kavrel::server {

inline constexpr int kCoverWidth = 240;
inline constexpr int kCoverHeight = 360;

// The letter a cover shows for a name: its first ASCII letter or digit outside markup tags,
// in upper case; none ('\0') when it has none.
char coverInitial(std::string_view name);

// A kCoverWidth x kCoverHeight RGB PNG. The colours and shapes follow from `seed`; the initial
// is drawn large in the middle (nothing when '\0').
std::string renderCoverPng(char initial, std::uint64_t seed);

} // namespace kavrel::server
