#pragma once

// The import tool's routes, for moderators and above:
// GET /admin/import/anilist/search?q= and GET /admin/import/tmdb/search?q=&type=SERIES|MOVIE answer
// search results; GET /admin/import/anilist/{anilistId} and GET /admin/import/tmdb/{tv|movie}/{id}
// answer one title converted for the submission wizard; POST /admin/import/fetch-cover {imageUrl}
// stores a copy of a catalogue's cover image as an uploaded cover and answers {url}.

#include "server/common/service_limits.h"

#include <cstddef>
#include <filesystem>

namespace kavrel::server {

class AuthGuard;
class Clock;
class Database;
class Router;
struct ImportSettings;

inline constexpr std::size_t kMaxImportSearchCharacters = 200;

inline constexpr const char* kTextImportSearchMissing = "Bitte gib mindestens zwei Zeichen ein";
inline constexpr const char* kTextImportSearchTooLong = "Der Suchbegriff darf höchstens 200 Zeichen lang sein";
inline constexpr const char* kTextImportTypeInvalid = "Der Typ muss SERIES oder MOVIE sein";
inline constexpr const char* kTextImportCoverMissing = "Bitte gib die Adresse des Covers an";

// The database and clock must outlive the router.
void registerImportRoutes(Router& router, const AuthGuard& authed, Database& database, const ServiceLimits& limits,
    const Clock& clock, const std::filesystem::path& uploadsDir, const ImportSettings& settings);

} // namespace kavrel::server
