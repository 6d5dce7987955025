/*
 * Lets a test build an update archive in memory and look at what installing it leaves on disk. A
 * test takes the members of bundle(), or a list of its own, and makeTarGz packs them into the
 * bytes an installer would have downloaded. The helpers keep no state, and none of them deletes a
 * temporary folder: that is left to the caller.
 */
#pragma once

// Files and archives of the updater's tests: temporary folders, file contents, and .tar.gz archives
// written with libarchive from a list of members.

#include <archive.h>
#include <archive_entry.h>
#include <stdlib.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace kavrel::update_test {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty, just like an empty one.
inline std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Replaces an existing file. The unnamed stream is closed at the end of the statement, so the text
// is written out before the return; the parent folder must exist.
inline void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline fs::path makeTemporaryFolder() {
    // mkdtemp replaces the six X in place, so the string afterwards holds the real path.
    std::string pattern = (fs::temp_directory_path() / "kavrel-updater-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return {};
    return pattern;
}

// Lists one level only, hidden names included, so a leftover such as ".kavrel.previous" shows up.
// Throws when the folder is missing.
inline std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// One member of a test archive.
struct TarEntry {
    enum class Kind { File, Folder, Symlink, Hardlink, CharDevice, Fifo };
    std::string path;
    Kind kind = Kind::File;
    std::string content; // file data, or the link target
    // Permission bits only; the file type comes from kind.
    int mode = 0644;
};

inline std::string makeTarGz(const std::vector<TarEntry>& entries) {
    std::string bytes;
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    // libarchive takes plain function pointers, so the lambda captures nothing and gets the string
    // as client data. Returning the full size reports the block as taken.
    archive_write_open(writer, &bytes, nullptr,
        [](archive*, void* output, const void* data, size_t size) -> la_ssize_t {
            static_cast<std::string*>(output)->append(static_cast<const char*>(data), size);
            return static_cast<la_ssize_t>(size);
        },
        nullptr);
    for (const auto& member : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, member.path.c_str());
        archive_entry_set_perm(entry, static_cast<mode_t>(member.mode));
        switch (member.kind) {
        case TarEntry::Kind::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            // The tar header carries the size, so it must be set before the header is written.
            archive_entry_set_size(entry, static_cast<la_int64_t>(member.content.size()));
            break;
        case TarEntry::Kind::Folder:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case TarEntry::Kind::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, member.content.c_str());
            break;
        case TarEntry::Kind::Hardlink:
            // A hard link is a regular entry that names another member; it gets no data of its
            // own.
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, member.content.c_str());
            break;
        case TarEntry::Kind::CharDevice:
            archive_entry_set_filetype(entry, AE_IFCHR);
            archive_entry_set_rdev(entry, makedev(1, 3));
            break;
        case TarEntry::Kind::Fifo:
            archive_entry_set_filetype(entry, AE_IFIFO);
            break;
        }
        archive_write_header(writer, entry);
        if (member.kind == TarEntry::Kind::File)
            archive_write_data(writer, member.content.data(), member.content.size());
        archive_entry_free(entry);
    }
    // Closing sends the end of the archive through the callback; bytes is complete only after it.
    archive_write_close(writer);
    archive_write_free(writer);
    return bytes;
}

// A complete program bundle in a top folder, as the release build packs it.
inline std::vector<TarEntry> bundle(const std::string& version) {
    // The program needs 0755 because holdsProgram asks for the owner's execute bit. Three files
    // carry the version, so old and new installs can be told apart, and the relative link still
    // holds after the folder is moved.
    return {
        {"kavrel/", TarEntry::Kind::Folder, "", 0755},
        {"kavrel/kavrel", TarEntry::Kind::File, "#!/bin/sh\necho " + version + "\n", 0755},
        {"kavrel/.kavrel-bundle", TarEntry::Kind::File, version + "\n", 0644},
        {"kavrel/share/notes.txt", TarEntry::Kind::File, "Version " + version, 0644},
        {"kavrel/lib/libkavrel.so.1", TarEntry::Kind::File, "library", 0644},
        {"kavrel/lib/libkavrel.so", TarEntry::Kind::Symlink, "libkavrel.so.1", 0777},
    };
}

} // namespace kavrel::update_test
