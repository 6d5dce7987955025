#include "server/config/options.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kavrel::server {

namespace {

// A settings file is a page of text; anything larger is a mistake.
constexpr off_t kLargestSettingsFile = 256 * 1024;

std::string_view trimmed(std::string_view text) {
    const auto isSpace = [](char character) { return character == ' ' || character == '\t' || character == '\r'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// The name as the message shows it: printable characters only, cut short.
std::string shownName(std::string_view name) {
    std::string shown;
    for (const char character : name.substr(0, 64))
        shown += character >= 0x20 && character < 0x7f ? character : '?';
    return shown;
}

} // namespace

const OptionSpec* Options::find(std::string_view name) const {
    for (const auto& spec : m_table) {
        if (spec.name == name)
            return &spec;
    }
    return nullptr;
}

void Options::addArguments(const std::vector<std::string>& arguments) {
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const auto& argument = arguments[index];
        const auto* spec = argument.starts_with("--") ? find(std::string_view(argument).substr(2)) : nullptr;
        if (spec == nullptr || spec->fileOnly)
            throw UsageError("unknown option " + argument);
        if (spec->kind == OptionKind::Switch) {
            m_entries[std::string(spec->name)] = {"true", {}};
            continue;
        }
        if (index + 1 >= arguments.size())
            throw UsageError(argument + " needs a value");
        m_entries[std::string(spec->name)] = {arguments[++index], {}};
    }
}

void Options::addFile(std::string_view text, const std::string& fileName, bool readableByOthers) {
    std::unordered_set<std::string> seen;
    std::size_t lineNumber = 0;
    while (!text.empty()) {
        ++lineNumber;
        const auto end = text.find('\n');
        const auto line = trimmed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#')
            continue;

        const auto origin = fileName + ":" + std::to_string(lineNumber) + ": ";
        const auto equals = line.find('=');
        if (equals == std::string_view::npos)
            throw SettingsFileError(origin + "expected 'name = value'");
        const std::string name(trimmed(line.substr(0, equals)));
        const std::string value(trimmed(line.substr(equals + 1)));
        const auto* spec = find(name);
        if (spec == nullptr)
            throw SettingsFileError(origin + "unknown setting '" + shownName(name) + "'");
        if (!seen.insert(name).second)
            throw SettingsFileError(origin + "setting '" + name + "' is given twice");
        if (value.empty())
            throw SettingsFileError(origin + name + " needs a value");
        if (spec->kind == OptionKind::Switch && value != "true" && value != "false")
            throw SettingsFileError(origin + name + " must be true or false");
        if (readableByOthers && spec->isSecret != nullptr && spec->isSecret(value))
            throw SettingsFileError(origin + name + " is a secret, but the file is readable by every user; "
                                      "make it readable only by the service (chmod o-r " + fileName + ")");
        // The command line was read first and wins.
        m_entries.try_emplace(name, Entry{value, origin});
    }
}

std::string Options::required(std::string_view name) const {
    const auto found = m_entries.find(std::string(name));
    if (found == m_entries.end() || found->second.value.empty())
        throw UsageError("--" + std::string(name) + " is required");
    return found->second.value;
}

std::string Options::optional(std::string_view name, std::string fallback) const {
    const auto found = m_entries.find(std::string(name));
    return found == m_entries.end() ? fallback : found->second.value;
}

bool Options::flag(std::string_view name) const {
    return optional(name) == "true";
}

void Options::invalid(std::string_view name, std::string_view problem) const {
    const auto found = m_entries.find(std::string(name));
    if (found == m_entries.end() || found->second.origin.empty())
        throw UsageError("--" + std::string(name) + " " + std::string(problem));
    throw SettingsFileError(found->second.origin + std::string(name) + " " + std::string(problem));
}

void addSettingsFile(Options& options, const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    struct stat status {};
    std::string text;
    bool readFailed = ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode);
    if (!readFailed && status.st_size > kLargestSettingsFile) {
        ::close(descriptor);
        throw std::runtime_error(path + " is too large for a settings file");
    }
    char buffer[4096];
    while (!readFailed) {
        const auto count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 || text.size() + static_cast<std::size_t>(count) > kLargestSettingsFile)
            readFailed = true;
        else if (count == 0)
            break;
        else
            text.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    if (readFailed)
        throw std::runtime_error("cannot read " + path + ": not a readable regular file of at most 256 KiB");
    options.addFile(text, path, (status.st_mode & S_IROTH) != 0);
}

bool holdsPassword(std::string_view url) {
    if (url.find("password=") != std::string_view::npos)
        return true;
    const auto scheme = url.find("://");
    if (scheme == std::string_view::npos)
        return false;
    const auto authority = url.substr(scheme + 3, url.find_first_of("/?", scheme + 3) - (scheme + 3));
    const auto at = authority.rfind('@');
    return at != std::string_view::npos && authority.substr(0, at).find(':') != std::string_view::npos;
}

} // namespace kavrel::server
