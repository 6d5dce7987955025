#pragma once

// Finding files to serve from a folder without leaving it.

#include <filesystem>
#include <optional>
#include <string_view>

namespace kavrel::server {

// Whether `relativePath` ("covers/ab12.jpg") is one resolveServedFile could serve by its shape: segments of
// letters, digits, '-', '_' and '.', none empty or starting with a dot, at most 1024 characters in all.
bool isServablePath(std::string_view relativePath);

// The regular file below `root` that `relativePath` ("covers/ab12.jpg") names. None when any
// segment is empty, starts with a dot or holds anything but letters, digits, '-', '_' and '.'
// (so no "..", no hidden files, no encoded separators), or when the file is missing, is a
// folder or is reached through a symbolic link.
std::optional<std::filesystem::path> resolveServedFile(const std::filesystem::path& root, std::string_view relativePath);

} // namespace kavrel::server
