#pragma once

#include <filesystem>

namespace kavrel::server {

// Creates the data folder when missing, readable only by its owner (mode 0700 from the moment it
// exists; it holds the signing key and, with SQLite, the password hashes). An existing folder is
// left as it is: its modes are the deployment's choice. Throws std::runtime_error with the reason
// on failure.
void ensureDataDir(const std::filesystem::path& dataDir);

// Narrows a file the service keeps in its data folder to mode 0600 when it exists with wider
// modes. A file of another owner keeps its modes, and a log line says so.
void restrictToOwner(const std::filesystem::path& file);

} // namespace kavrel::server
