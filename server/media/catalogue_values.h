/*
 * Lists the accepted title types and anime formats as constants, with linear look-ups over them,
 * and holds two German answer texts.
 */
#pragma once

// The enumerations of catalogue titles, as the service stores and answers them.

#include <algorithm>
#include <array>
#include <string_view>

namespace kavrel::server {

inline constexpr std::array<std::string_view, 3> kTitleTypes{"ANIME", "SERIES", "MOVIE"};
inline constexpr std::array<std::string_view, 4> kAnimeFormats{"SERIES", "MOVIE", "SPECIAL", "AMV"};

// The whole text is compared, with case: "MOVIE" is found, "movie" and "" are not.
constexpr bool isTitleType(std::string_view value) {
    return std::find(kTitleTypes.begin(), kTitleTypes.end(), value) != kTitleTypes.end();
}

constexpr bool isAnimeFormat(std::string_view value) {
    return std::find(kAnimeFormats.begin(), kAnimeFormats.end(), value) != kAnimeFormats.end();
}

inline constexpr const char* kTextTitleNotFound = "Titel nicht gefunden";
inline constexpr const char* kTextUnknownType = "Unbekannter Typ";

} // namespace kavrel::server
