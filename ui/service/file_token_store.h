#pragma once

#include "token_store.h"

#include <filesystem>

namespace kavrel {

// Keeps all keys in one JSON file (mode 0600) in a directory of mode 0700. Every change
// replaces the file atomically (temporary file, then rename), so a crash leaves either
// the old or the new content.
class FileTokenStore final : public TokenStore {
public:
    explicit FileTokenStore(std::filesystem::path directory, std::string fileName = "tokens.json");

    // $XDG_STATE_HOME/kavrel when that is an absolute path, else ~/.local/state/kavrel.
    static std::filesystem::path defaultDirectory();

    const std::filesystem::path& file() const { return m_file; }

    std::optional<std::string> read(const std::string& key) override;
    bool write(const std::string& key, const std::string& value) override;
    bool remove(const std::string& key) override;

private:
    std::map<std::string, std::string> load() const;
    bool save(const std::map<std::string, std::string>& values);

    std::filesystem::path m_directory;
    std::filesystem::path m_file;
};

} // namespace kavrel
