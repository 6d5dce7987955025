/*
 * Turns the start at login on and off through a single XDG desktop entry file. The file itself is
 * the only record of the setting: isEnabled reads it afresh on each call, so a change made by the
 * desktop's own settings is noticed, enable writes it whole and disable removes it.
 * autostartEntryPath yields the place for the file, and an empty path stands for no usable place,
 * which the three methods check first.
 */
#include "shell/autostart.h"

#include "ui/service/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

namespace kavrel {
namespace {

constexpr const char* kReadFailedText = "Der Autostart-Eintrag ist nicht lesbar";
constexpr const char* kAutostartWriteFailedText = "Der Autostart-Eintrag konnte nicht geschrieben werden";
constexpr const char* kRemoveFailedText = "Der Autostart-Eintrag konnte nicht entfernt werden";
constexpr const char* kNoPlaceText = "Kein Ordner für den Autostart-Eintrag gefunden";
constexpr const char* kBadPathText = "Der Programmpfad kann nicht in den Autostart eingetragen werden";

ServiceError autostartFailure(const char* text) {
    return ServiceError{text, std::nullopt};
}

// Also drops a trailing '\r', so files with Windows line ends compare correctly. The result points
// into the given text and must not outlive it.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Whether the [Desktop Entry] group of an entry file switches it off: Hidden=true (the XDG way) or
// X-GNOME-Autostart-enabled=false (what GNOME's own settings write).
bool isSwitchedOff(std::istream& entry) {
    // Stays false until the main header is seen, so the same keys in other groups do not count.
    bool inMainGroup = false;
    std::string line;
    while (std::getline(entry, line)) {
        auto text = trimmed(line);
        if (text.empty() || text.front() == '#')
            continue;
        if (text.front() == '[') {
            inMainGroup = text == "[Desktop Entry]";
            continue;
        }
        auto equals = text.find('=');
        if (!inMainGroup || equals == std::string_view::npos)
            continue;
        auto key = trimmed(text.substr(0, equals));
        auto value = trimmed(text.substr(equals + 1));
        if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
            return true;
    }
    return false;
}

} // namespace

// A relative XDG_CONFIG_HOME is ignored and HOME is tried instead. With HOME=/home/rin and the
// name "app", the result is /home/rin/.config/autostart/app.desktop.
std::filesystem::path autostartEntryPath(std::string_view fileName) {
    std::filesystem::path configHome;
    const char* xdgConfigHome = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/')
        configHome = xdgConfigHome;
    else if (home != nullptr && home[0] == '/')
        configHome = std::filesystem::path(home) / ".config";
    else
        return {};
    return configHome / "autostart" / (std::string(fileName) + ".desktop");
}

std::optional<std::string> autostartExecLine(const std::string& executable) {
    // Inside the quotes ", `, $ and \ are escaped with a backslash; then the value itself
    // escapes each backslash once more, and % is doubled so it is no field code.
    std::string exec = "\"";
    for (char ch : executable) {
        switch (ch) {
        case '"':
        case '`':
        case '$':
            // Adds two backslashes: $ becomes \\$ in the file. Reading the value turns that into
            // \$, and undoing the quotes leaves $. A backslash needs four for the same reason.
            exec += "\\\\";
            exec += ch;
            break;
        case '\\':
            exec += "\\\\\\\\";
            break;
        case '%':
            exec += "%%";
            break;
        // A line break would end the Exec line early and let the rest of the path be read as
        // further entries, so such paths are refused.
        case '\n':
        case '\r':
        case '\t':
        case '\0':
            return std::nullopt;
        default:
            exec += ch;
        }
    }
    exec += "\" --minimized";
    return exec;
}

Autostart::Autostart(std::filesystem::path entryFile, std::string productName, std::string executable)
    : m_entryFile(std::move(entryFile)), m_productName(std::move(productName)), m_executable(std::move(executable)) {}

Result<bool> Autostart::isEnabled() const {
    if (m_entryFile.empty())
        return false;
    std::ifstream entry(m_entryFile);
    if (!entry) {
        // A stream that fails to open does not say why. Only a file that is surely absent means
        // off; anything else is reported as unreadable.
        std::error_code error;
        if (!std::filesystem::exists(m_entryFile, error) && !error)
            return false;
        return autostartFailure(kReadFailedText);
    }
    bool switchedOff = isSwitchedOff(entry);
    // The reading loop ends on a read error just as at the end of the file. Without this check, a
    // half-read entry could pass for an enabled one.
    if (entry.bad())
        return autostartFailure(kReadFailedText);
    return !switchedOff;
}

Result<void> Autostart::enable() {
    if (m_entryFile.empty())
        return autostartFailure(kNoPlaceText);
    // Built before anything is created, so a refused path leaves the disk untouched.
    auto exec = autostartExecLine(m_executable);
    if (!exec)
        return autostartFailure(kBadPathText);
    std::error_code error;
    std::filesystem::create_directories(m_entryFile.parent_path(), error);
    if (error)
        return autostartFailure(kAutostartWriteFailedText);
    // Replaces the whole entry, so an earlier Hidden=true disappears and isEnabled reports true
    // afterwards.
    std::string text = "[Desktop Entry]\n"
                       "Type=Application\n"
                       "Name=" + m_productName + "\n"
                       "Exec=" + *exec + "\n"
                       "Terminal=false\n"
                       "X-GNOME-Autostart-enabled=true\n";
    if (!replaceFileAtomically(m_entryFile, text, 0644))
        return autostartFailure(kAutostartWriteFailedText);
    return {};
}

Result<void> Autostart::disable() {
    // Without a place there can be no entry, so autostart is already off and this succeeds, unlike
    // enable.
    if (m_entryFile.empty())
        return {};
    std::error_code error;
    // Removing a file that does not exist sets no error, so disabling twice succeeds.
    std::filesystem::remove(m_entryFile, error);
    if (error)
        return autostartFailure(kRemoveFailedText);
    return {};
}

} // namespace kavrel
