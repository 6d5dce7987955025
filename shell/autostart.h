#pragma once

#include "ui/service/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kavrel {

// The XDG autostart entry file of a program: $XDG_CONFIG_HOME/autostart/<name>.desktop, with
// ~/.config when XDG_CONFIG_HOME is unset, empty or relative. Empty when neither it nor HOME is set.
std::filesystem::path autostartEntryPath(std::string_view fileName);

// The Exec value that starts executable with "--minimized": the path double-quoted and escaped
// for the desktop-entry format. None when the path holds a character an entry cannot carry.
std::optional<std::string> autostartExecLine(const std::string& executable);

// Start at sign-in through an XDG autostart entry. The desktop session reads the entry; a
// user who switches the program off in the session's settings leaves it with Hidden=true.
// File work is small and synchronous.
class Autostart {
public:
    Autostart(std::filesystem::path entryFile, std::string productName, std::string executable);

    // The entry exists and is not hidden.
    Result<bool> isEnabled() const;
    // Writes the entry afresh (a hidden one is shown again), atomically.
    Result<void> enable();
    // Removes the entry; an absent entry is fine.
    Result<void> disable();

private:
    std::filesystem::path m_entryFile;
    std::string m_productName;
    std::string m_executable;
};

} // namespace kavrel
