#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace kavrel {

// Writes all `size` bytes to `fd`, going on after interruptions. False on any other failure.
bool writeAll(int fd, const char* data, std::size_t size);

// Replaces `path` with `text`: written to a temporary file beside it with `mode`, synced, renamed over the old
// file, and the folder synced, so a reader sees the old content or the new one, never part of either. The folder
// must exist. False (and nothing changed) when any step fails.
bool replaceFileAtomically(const std::filesystem::path& path, std::string_view text, mode_t mode);

}
