#pragma once

// The unpacker of update archives: a .tar.gz written into a folder without letting any entry reach
// outside it.

#include "ui/service/result.h"

#include <filesystem>
#include <string_view>

namespace kavrel {

// Unpacks a .tar.gz into folder, which must exist. Only regular files, directories, symbolic
// links and hard links within the folder are written; an absolute path, a ".." component, a
// device file or FIFO, a link that leads out of the folder, or a path through a symbolic link
// refuses the whole archive. Files keep their permission bits without set-id, group or
// world write. On failure the folder may hold part of the archive.
Result<void> unpackTarGz(std::string_view archive, const std::filesystem::path& folder);

// Whether path is top or lies below it, compared name by name as written (nothing is resolved).
bool isWithin(const std::filesystem::path& path, const std::filesystem::path& top);

} // namespace kavrel
