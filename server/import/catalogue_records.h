#pragma once

// AniList's and TMDB's records turned into the service's import records. Every reader is
// defensive: a member of the wrong type counts as missing, a record without its identifier is
// skipped (a search) or unusable (a detail).
//
// Search results: AniList {anilistId, title, originalTitle, coverImageUrl?, releaseYear?, format,
// episodes?}; TMDB {tmdbType, externalId, title, originalTitle, coverImageUrl?, releaseYear?}.
// Details: {type, originalTitle, language, title, description, releaseYear?, studio?, genres,
// seasons [{number, episodeCount}], coverImageUrl?}, in the catalogue's language ("en").

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::server {

enum class TmdbKind { Series, Movie };

// TMDB's word for the kind ("tv", "movie"), used in its paths and in tmdbType.
const char* tmdbKindName(TmdbKind kind);
std::optional<TmdbKind> tmdbKindFromName(std::string_view name);

// The catalogue's genre names mapped onto the service's slugs, in order, without repeats;
// names that match none are dropped. One name may give two slugs ("Sci-Fi & Fantasy").
std::vector<std::string> genreSlugs(const std::vector<std::string>& names);

// AniList's description (HTML with <br> and <i>) as plain text: line breaks kept, tags dropped,
// the common entities decoded.
std::string plainDescription(std::string_view html);

// The language code of the details before any translation.
inline constexpr const char* kCatalogueLanguage = "en";

nlohmann::json anilistResults(const nlohmann::json& answer);
std::optional<nlohmann::json> anilistDetail(const nlohmann::json& answer);
nlohmann::json tmdbResults(const nlohmann::json& answer, TmdbKind kind, const std::string& imageBase);
std::optional<nlohmann::json> tmdbDetail(const nlohmann::json& answer, TmdbKind kind, const std::string& imageBase);

} // namespace kavrel::server
