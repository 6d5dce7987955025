/*
 * Puts new content in place of a file by writing a temporary one and renaming it, with `writeAll`
 * carrying the bytes through partial writes.
 */
#include "ui/service/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kavrel {

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        auto count = ::write(fd, data, size);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        // A write may take fewer bytes than asked: if 4 of 10 are taken, the next round starts 4
        // bytes further with 6 left.
        data += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

bool replaceFileAtomically(const std::filesystem::path& path, std::string_view text, mode_t mode) {
    std::string temporary = path.string() + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());  // created with mode 0600
    if (fd < 0)
        return false;
    bool written = ::fchmod(fd, mode) == 0 && writeAll(fd, text.data(), text.size()) && ::fsync(fd) == 0;
    // `close` stands first so that `&&` cannot skip it after an earlier failure.
    written = ::close(fd) == 0 && written;
    if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Makes the rename itself durable.
    auto folder = path.parent_path();
    // A bare file name has an empty parent path, which means the current folder.
    int folderFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
    return true;
}

}
