#pragma once

// The settings of one kavrel-server command, read from the command line ("--name value", "--switch")
// and from a settings file ("name = value" lines). Both read the same table of settings, so a setting
// added to a command is known to its file as well.

#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kavrel::server {

// A mistake in how the program was called or configured: ends it with exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A mistake in a settings file; its message names the file and line, so no usage text follows it.
struct SettingsFileError : UsageError {
    using UsageError::UsageError;
};

enum class OptionKind {
    Value,  // "--name value"; "name = value" in a file
    Switch, // "--name"; "name = true|false" in a file
};

struct OptionSpec {
    std::string_view name; // without the leading dashes
    OptionKind kind = OptionKind::Value;
    // Settings that would show in a process list are taken from a file (or the environment) only.
    bool fileOnly = false;
    // Whether this value is a secret, so that a file holding it must not be readable by others.
    bool (*isSecret)(std::string_view value) = nullptr;
};

class Options {
public:
    explicit Options(std::span<const OptionSpec> table) : m_table(table) {}

    // Reads "--name value" and "--switch" arguments; a repeated option keeps its last value.
    // Throws UsageError for an unknown option or a missing value.
    void addArguments(const std::vector<std::string>& arguments);

    // Reads "name = value" lines ('#' comments and blank lines skipped). Settings already given on
    // the command line are kept. Throws UsageError naming "fileName:line" for an unknown or repeated
    // setting, a line without '=', an empty value or a switch that is neither true nor false, and
    // when the file is `readableByOthers` and holds a secret. Values never appear in the messages.
    void addFile(std::string_view text, const std::string& fileName, bool readableByOthers);

    // The value, or UsageError naming the setting when it is missing or empty.
    std::string required(std::string_view name) const;
    std::string optional(std::string_view name, std::string fallback = {}) const;
    bool flag(std::string_view name) const;

    // Throws an error about the setting's value that says where the value came from: UsageError
    // "--name problem" for the command line, SettingsFileError "file:7: name problem" for a file.
    [[noreturn]] void invalid(std::string_view name, std::string_view problem) const;

private:
    struct Entry {
        std::string value;
        std::string origin; // "file:line: " for a file's settings, empty for the command line
    };

    const OptionSpec* find(std::string_view name) const;

    std::span<const OptionSpec> m_table;
    std::unordered_map<std::string, Entry> m_entries;
};

// Reads the settings file at `path` into `options` (see Options::addFile). Throws std::runtime_error
// when the file cannot be read or is too large.
void addSettingsFile(Options& options, const std::string& path);

// Whether a database URL carries a password ("postgresql://user:secret@host/db" or "...?password=...").
bool holdsPassword(std::string_view url);

} // namespace kavrel::server
