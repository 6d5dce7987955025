#pragma once

#include <filesystem>

namespace kavrel::server {

// Creates the data folder when missing, readable only by its owner (it holds the signing key
// and, with SQLite, the password hashes). An existing folder is left as it is.
// Throws std::runtime_error with the reason on failure.
void ensureDataDir(const std::filesystem::path& dataDir);

} // namespace kavrel::server
