#pragma once

// The demo catalogue: anime series and films, series and films, with generated covers.

#include "server/common/ids.h"

#include <filesystem>
#include <map>
#include <string>

namespace kavrel::server {

class Database;

// A genre of the demo catalogue that the interface's genre table does not know.
inline constexpr const char* kDemoExtraGenreSlug = "cyberpunk";

// Adds the demo titles that are not in the catalogue yet (matched by type and original
// title), and draws every missing cover into DATA/uploads/covers. Answers the id of every
// demo title by its original title.
std::map<std::string, TitleId> seedDemoCatalogue(Database& database, const std::filesystem::path& dataDir);

} // namespace kavrel::server
