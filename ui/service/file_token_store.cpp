/*
 * Stores string values by key in a single JSON file. Each operation loads the whole file into a
 * map; a change edits that map and writes it back in full. A missing, unreadable or malformed file
 * loads as an empty map, so reading from it finds nothing and reports no error.
 */
#include "file_token_store.h"

#include "ui/service/atomic_file.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kavrel {
namespace {

// Bounds what load() reads into memory: 65536 bytes.
constexpr std::size_t kMaxFileBytes = 64 * 1024;

std::filesystem::path homeDirectory() {
    // A relative HOME is ignored, since the path would then depend on the working directory; the
    // user database is asked instead.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        return home;
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return entry->pw_dir;
    return {};
}

// Creates the directory and its missing parents. Only the store's own directory is
// narrowed to 0700; parents that already exist are left as they are.
bool ensurePrivateDirectory(const std::filesystem::path& directory) {
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error)
        return false;
    struct stat info {};
    // lstat() does not follow links, so a symbolic link in place of the directory is refused and
    // the chmod() below does not reach its target.
    if (lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    if ((info.st_mode & 0777) != 0700 && chmod(directory.c_str(), 0700) != 0)
        return false;
    return true;
}

} // namespace

// m_file is built from m_directory, not from the moved-from parameter, so m_directory must stay
// declared first.
FileTokenStore::FileTokenStore(std::filesystem::path directory, std::string fileName)
    : m_directory(std::move(directory)), m_file(m_directory / fileName) {}

std::filesystem::path FileTokenStore::defaultDirectory() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/')
        return std::filesystem::path(state) / "kavrel";
    return homeDirectory() / ".local" / "state" / "kavrel";
}

std::map<std::string, std::string> FileTokenStore::load() const {
    std::map<std::string, std::string> values;
    // O_NOFOLLOW makes the open fail when the file itself is a symbolic link.
    int fd = ::open(m_file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return values;
    std::string text;
    struct stat info {};
    // The checks use the open descriptor, so they concern the very file that is read, whatever
    // happens to the path meanwhile.
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) <= kMaxFileBytes) {
        char buffer[4096];
        for (;;) {
            auto count = ::read(fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            // The size is checked again because the file may grow after fstat().
            if (count <= 0 || text.size() + static_cast<std::size_t>(count) > kMaxFileBytes)
                break;
            text.append(buffer, static_cast<std::size_t>(count));
        }
    }
    ::close(fd);

    // With exceptions turned off, bad input gives a discarded value, which is not an object and so
    // ends in the empty map.
    auto document = nlohmann::json::parse(text, nullptr, false);
    if (!document.is_object())
        return values;
    for (const auto& [key, value] : document.items()) {
        if (value.is_string())
            values.emplace(key, value.get<std::string>());
    }
    return values;
}

bool FileTokenStore::save(const std::map<std::string, std::string>& values) {
    if (values.empty()) {
        std::error_code error;
        // Removing a file that does not exist sets no error, so saving an empty map succeeds then
        // too.
        std::filesystem::remove(m_file, error);
        return !error;
    }
    if (!ensurePrivateDirectory(m_directory))
        return false;

    nlohmann::json document = nlohmann::json::object();
    for (const auto& [key, value] : values)
        document[key] = value;
    // Invalid UTF-8 is replaced by U+FFFD here; the default handler would throw.
    auto text = document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

    return replaceFileAtomically(m_file, text, 0600);
}

std::optional<std::string> FileTokenStore::read(const std::string& key) {
    auto values = load();
    auto it = values.find(key);
    if (it == values.end())
        return std::nullopt;
    return it->second;
}

bool FileTokenStore::write(const std::string& key, const std::string& value) {
    auto values = load();
    values[key] = value;
    return save(values);
}

bool FileTokenStore::remove(const std::string& key) {
    auto values = load();
    // Without a file there is nothing to do. With one, save() runs even if the key was absent, so
    // a file that loads as empty gets deleted.
    if (values.erase(key) == 0 && !std::filesystem::exists(m_file))
        return true;
    return save(values);
}

} // namespace kavrel
