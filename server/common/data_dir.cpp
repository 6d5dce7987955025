#include "server/common/data_dir.h"

#include <stdexcept>
#include <system_error>

namespace kavrel::server {

void ensureDataDir(const std::filesystem::path& dataDir) {
    std::error_code error;
    if (std::filesystem::is_directory(dataDir, error))
        return;
    if (std::filesystem::create_directories(dataDir, error))
        std::filesystem::permissions(dataDir, std::filesystem::perms::owner_all, error);
    if (error)
        throw std::runtime_error("cannot create data directory " + dataDir.string() + ": " + error.message());
}

} // namespace kavrel::server
