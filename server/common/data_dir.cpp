#include "server/common/data_dir.h"

#include "server/common/log.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace kavrel::server {

void ensureDataDir(const std::filesystem::path& dataDir) {
    // A folder that is not there yet leaves its error in `missing`: what follows starts without one.
    std::error_code missing;
    if (std::filesystem::is_directory(dataDir, missing))
        return;
    std::error_code error;
    // "data/" names the folder "data".
    const auto folder = dataDir.has_filename() ? dataDir : dataDir.parent_path();
    // Parents are ordinary folders; the data folder itself is made private by mkdir, so there is no
    // moment at which it is open to others. Another instance creating it at the same time is fine.
    if (folder.has_parent_path())
        std::filesystem::create_directories(folder.parent_path(), error);
    if (error)
        throw std::runtime_error("cannot create data directory " + dataDir.string() + ": " + error.message());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot create data directory " + dataDir.string() + ": " + std::strerror(errno));
    if (!std::filesystem::is_directory(folder, error))
        throw std::runtime_error("cannot create data directory " + dataDir.string() + ": not a directory");
}

void restrictToOwner(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0 || (status.st_mode & 0077) == 0)
        return;
    if (::chmod(file.c_str(), status.st_mode & 0700) != 0)
        logLine("warning: cannot make \"" + escapeForLog(file.string()) + "\" private: " + std::strerror(errno));
}

} // namespace kavrel::server
