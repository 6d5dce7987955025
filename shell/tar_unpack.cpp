/*
 * Reads a gzip-compressed tar from memory and recreates its entries below an already existing
 * folder, addressing them through directory descriptors instead of joined path strings.
 * unpackTarGz opens the folder, loops over the headers and hands each one to writeEntry, which
 * splits the name, opens or creates the parent folders and then writes by entry type. The first
 * failure ends the loop, and what was written before it stays on disk. Once all entries are
 * written, a last walk over the result resolves every symbolic link, because a link may name
 * something that a later entry creates.
 */
#include "shell/tar_unpack.h"

#include "ui/service/atomic_file.h"

#include <archive.h>
#include <archive_entry.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kavrel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUnreadableArchiveText = "Das Update-Archiv ist nicht lesbar";
constexpr const char* kUnsafeEntryText = "Das Update-Archiv enthält einen unzulässigen Eintrag";
constexpr const char* kWriteFailedText = "Das Update konnte nicht entpackt werden";

ServiceError unpackFailure(const char* text) {
    return ServiceError{text, std::nullopt};
}

// Owns one descriptor, with -1 meaning none. It can be moved but not copied, so a descriptor is
// closed once, and a moved-from object closes nothing.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Gives up the descriptor before closing it, so the destructor does not close it again
    // whatever the result. Files being written use this instead of the destructor because close
    // can be where a late write error is reported. Needs a valid descriptor.
    bool close() { return ::close(std::exchange(m_fd, -1)) == 0; }

private:
    void reset() {
        if (m_fd >= 0)
            ::close(std::exchange(m_fd, -1));
    }

    int m_fd;
};

struct ArchiveReader {
    archive* reader = archive_read_new();
    ~ArchiveReader() { archive_read_free(reader); }
};

// The components of a path inside the archive; none for an absolute path or one with "..".
// Empty and "." components drop out.
std::optional<std::vector<std::string>> safeComponents(const char* path) {
    // "./kavrel//bin/" gives {"kavrel", "bin"}, and "./" gives an empty list, which is not the
    // same as none: writeEntry takes it for the top folder.
    if (path == nullptr || path[0] == '/')
        return std::nullopt;
    std::vector<std::string> components;
    std::string_view rest(path);
    for (;;) {
        auto end = rest.find('/');
        auto component = rest.substr(0, end);
        if (component == "..")
            return std::nullopt;
        if (!component.empty() && component != ".")
            components.emplace_back(component);
        if (end == std::string_view::npos)
            return components;
        rest.remove_prefix(end + 1);
    }
}

// Whether a relative link target, read from a link depth folders below the top, stays inside.
bool linkStaysInside(const char* target, std::size_t depth) {
    // Counts folders without touching the disk: "../kavrel" at depth 2 goes 2, 1, 2 and passes,
    // while at depth 0 the ".." fails at once. The count has to hold at each step, so a target
    // that leaves and comes back is refused too. It treats each name as a real folder, which a
    // link among them can falsify; linksStayInside covers that case.
    if (target == nullptr || target[0] == '\0' || target[0] == '/')
        return false;
    std::string_view rest(target);
    for (;;) {
        auto end = rest.find('/');
        auto component = rest.substr(0, end);
        if (component == "..") {
            if (depth == 0)
                return false;
            --depth;
        } else if (!component.empty() && component != ".") {
            ++depth;
        }
        if (end == std::string_view::npos)
            return true;
        rest.remove_prefix(end + 1);
    }
}

// Opens the folder at components below top, never through a symbolic link; creates missing
// folders when asked.
FileDescriptor openFolder(int top, std::span<const std::string> components, bool create) {
    // Duplicated so that the result owns its descriptor even when components is empty; closing it
    // then leaves top open for the next entry.
    FileDescriptor current(::fcntl(top, F_DUPFD_CLOEXEC, 0));
    for (const auto& name : components) {
        if (!current.valid())
            return current;
        // An existing name is accepted whatever it is; the openat below then fails if it is a link
        // or no folder.
        if (create && ::mkdirat(current.get(), name.c_str(), 0755) != 0 && errno != EEXIST)
            return FileDescriptor();
        current = FileDescriptor(::openat(current.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return current;
}

bool copyEntryData(archive* reader, int fd) {
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        // Zero marks the end of this entry's data, not of the archive; a negative count is a read
        // error.
        auto count = archive_read_data(reader, buffer.data(), buffer.size());
        if (count == 0)
            return true;
        if (count < 0 || !writeAll(fd, buffer.data(), static_cast<std::size_t>(count)))
            return false;
    }
}

// Every symbolic link under folder resolves to something inside it. Links are checked one by
// one while unpacking; this catches chains of links that only lead out together.
bool linksStayInside(const fs::path& folder) {
    std::error_code error;
    auto top = fs::canonical(folder, error);
    if (error)
        return false;
    // The iterator does not descend through links to folders by default, so a link to "." cannot
    // make the walk endless.
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        if (!entry->is_symlink(error) || error)
            continue;
        // canonical needs the target to exist, so a dangling link is refused as well.
        auto resolved = fs::canonical(entry->path(), error);
        if (error || !isWithin(resolved, top))
            return false;
    }
    return !error;
}

// One archive entry written below top.
Result<void> writeEntry(archive* reader, archive_entry* entry, int top) {
    auto components = safeComponents(archive_entry_pathname(entry));
    if (!components)
        return unpackFailure(kUnsafeEntryText);
    if (components->empty())
        return {}; // the top folder itself
    auto name = components->back();
    std::span<const std::string> parents(components->data(), components->size() - 1);
    // Set-id, sticky and group or world write bits are masked out: 06777 becomes 0755 and 0664
    // becomes 0644.
    auto permissions = static_cast<mode_t>(archive_entry_perm(entry) & 0755);

    // Tested before the file type, since a hard link entry carries a target instead of data of its
    // own. That target is a path from the top of the archive, unlike a symbolic link's, which is
    // read from the link's folder. Its folders are not created, so it must have been unpacked
    // earlier.
    if (const char* linkTarget = archive_entry_hardlink(entry)) {
        auto target = safeComponents(linkTarget);
        if (!target || target->empty())
            return unpackFailure(kUnsafeEntryText);
        auto targetFolder = openFolder(top, std::span<const std::string>(target->data(), target->size() - 1), false);
        auto folder = openFolder(top, parents, true);
        if (!targetFolder.valid() || !folder.valid())
            return unpackFailure(kUnsafeEntryText);
        // With flags 0 a target that is itself a symbolic link is linked as such, not followed.
        if (::linkat(targetFolder.get(), target->back().c_str(), folder.get(), name.c_str(), 0) != 0)
            return unpackFailure(kWriteFailedText);
        return {};
    }

    auto folder = openFolder(top, parents, true);
    if (!folder.valid())
        return unpackFailure(kUnsafeEntryText);
    switch (archive_entry_filetype(entry)) {
    case AE_IFREG: {
        // O_EXCL makes a name that is already taken fail with EEXIST, so no entry can overwrite or
        // write through an earlier one.
        FileDescriptor file(::openat(folder.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
            permissions));
        if (!file.valid())
            return unpackFailure(errno == EEXIST ? kUnsafeEntryText : kWriteFailedText);
        if (!copyEntryData(reader, file.get()) || !file.close())
            return unpackFailure(kWriteFailedText);
        return {};
    }
    case AE_IFDIR: {
        // The owner keeps full access so that later entries can be written inside: 0555 becomes
        // 0755.
        auto mode = static_cast<mode_t>(permissions | 0700);
        if (::mkdirat(folder.get(), name.c_str(), mode) == 0)
            return {};
        // The folder may already exist because a deeper entry created it as a parent with 0755, or
        // because it is listed twice. The entry's own mode is then applied, but only after the
        // check, made without following links, that the name is a real folder.
        struct stat existing {};
        if (errno != EEXIST || ::fstatat(folder.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) != 0
            || !S_ISDIR(existing.st_mode))
            return unpackFailure(kUnsafeEntryText);
        if (::fchmodat(folder.get(), name.c_str(), mode, 0) != 0)
            return unpackFailure(kWriteFailedText);
        return {};
    }
    case AE_IFLNK: {
        const char* target = archive_entry_symlink(entry);
        // The depth is the number of parent folders: 2 for "kavrel/bin/run".
        if (!linkStaysInside(target, parents.size()))
            return unpackFailure(kUnsafeEntryText);
        if (::symlinkat(target, folder.get(), name.c_str()) != 0)
            return unpackFailure(errno == EEXIST ? kUnsafeEntryText : kWriteFailedText);
        return {};
    }
    default:
        // Devices, FIFOs and sockets have no place in a program folder.
        return unpackFailure(kUnsafeEntryText);
    }
}

} // namespace

bool isWithin(const fs::path& path, const fs::path& top) {
    // Comparing whole names keeps "/a/bc" out of "/a/b", which a string prefix would let in. A
    // path shorter than top ends the comparison early and gives false. Write top without a
    // trailing slash, which would count as one more, empty name.
    return std::mismatch(top.begin(), top.end(), path.begin(), path.end()).first == top.end();
}

Result<void> unpackTarGz(std::string_view archive, const fs::path& folder) {
    FileDescriptor top(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!top.valid())
        return unpackFailure(kWriteFailedText);
    ArchiveReader input;
    if (input.reader == nullptr)
        return unpackFailure(kUnreadableArchiveText);
    // Filter and format have to be enabled before the archive is opened; nothing but gzip and tar
    // is enabled here.
    archive_read_support_filter_gzip(input.reader);
    archive_read_support_format_tar(input.reader);
    if (archive_read_open_memory(input.reader, archive.data(), archive.size()) != ARCHIVE_OK)
        return unpackFailure(kUnreadableArchiveText);

    bool anyEntry = false;
    for (;;) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(input.reader, &entry);
        if (status == ARCHIVE_EOF)
            break;
        // Warnings let the entry through; only the graver failure codes, which are lower numbers,
        // end the unpacking.
        if (status < ARCHIVE_WARN)
            return unpackFailure(kUnreadableArchiveText);
        anyEntry = true;
        if (auto written = writeEntry(input.reader, entry, top.get()); !written)
            return written;
    }
    if (!anyEntry)
        return unpackFailure(kUnreadableArchiveText);
    if (!linksStayInside(folder))
        return unpackFailure(kUnsafeEntryText);
    return {};
}

} // namespace kavrel
