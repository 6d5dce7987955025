/*
 * Turns a relative request path into a regular file below a root folder, or into nothing. The
 * shape of the path is checked as text before the disk is touched; then the path is walked one
 * segment at a time.
 */
#include "server/http/static_files.h"

#include <system_error>

namespace kavrel::server {

namespace {

bool isPlainName(std::string_view segment) {
    if (segment.empty() || segment.size() > 255 || segment.front() == '.')
        return false;
    for (const char character : segment) {
        const bool allowed = (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z')
            || (character >= '0' && character <= '9') || character == '-' || character == '_' || character == '.';
        if (!allowed)
            return false;
    }
    return true;
}

} // namespace

bool isServablePath(std::string_view relativePath) {
    if (relativePath.empty() || relativePath.size() > 1024)
        return false;
    // A doubled or trailing slash leaves an empty segment: "covers/" ends with "", which
    // isPlainName refuses.
    while (true) {
        const auto slash = relativePath.find('/');
        if (!isPlainName(relativePath.substr(0, slash)))
            return false;
        if (slash == std::string_view::npos)
            return true;
        relativePath.remove_prefix(slash + 1);
    }
}

std::optional<std::filesystem::path> resolveServedFile(const std::filesystem::path& root, std::string_view relativePath) {
    if (!isServablePath(relativePath))
        return std::nullopt;
    auto path = root;
    std::error_code error;
    while (true) {
        const auto slash = relativePath.find('/');
        path /= std::string(relativePath.substr(0, slash));
        // symlink_status looks at the entry itself instead of following it. Since each step is
        // checked before the next is appended, a link in the middle is caught as well as one at
        // the end; only `root` itself is not examined.
        const auto status = std::filesystem::symlink_status(path, error);
        if (error || std::filesystem::is_symlink(status))
            return std::nullopt;
        if (slash == std::string_view::npos)
            return std::filesystem::is_regular_file(status) ? std::optional(path) : std::nullopt;
        if (!std::filesystem::is_directory(status))
            return std::nullopt;
        relativePath.remove_prefix(slash + 1);
    }
}

} // namespace kavrel::server
