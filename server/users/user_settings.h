/*
 * Lists the accepted language codes and skin ids with their defaults, and checks membership by
 * exact, case-sensitive comparison.
 */
#pragma once

// The server-side settings of a user: interface language and colour skin.

#include <algorithm>
#include <array>
#include <string_view>

namespace kavrel::server {

// The size must match the number of entries: a larger one would fill up with empty views, and
// isLanguageCode would then accept an empty string.
inline constexpr std::array<std::string_view, 6> kLanguageCodes{"de", "en", "fr", "zh", "es", "pt"};
inline constexpr std::string_view kDefaultLanguage = "de";

inline constexpr std::array<std::string_view, 8> kSkinIds{
    "dark_futuristic", "oled_black", "cyber_violet", "clean_light",
    "blue_ice", "red_samurai", "anime_glow", "purple_space",
};
inline constexpr std::string_view kDefaultSkin = "dark_futuristic";

constexpr bool isLanguageCode(std::string_view code) {
    return std::find(kLanguageCodes.begin(), kLanguageCodes.end(), code) != kLanguageCodes.end();
}

constexpr bool isSkinId(std::string_view id) {
    return std::find(kSkinIds.begin(), kSkinIds.end(), id) != kSkinIds.end();
}

} // namespace kavrel::server
