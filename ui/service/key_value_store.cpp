/*
 * Picks the folder of the settings file from the environment and hands it to a file-backed store.
 */
#include "ui/service/key_value_store.h"

#include <cstdlib>
#include <filesystem>

#include "ui/service/file_token_store.h"

namespace kavrel {

std::unique_ptr<KeyValueStore> makeLocalStore() {
    std::filesystem::path directory;
    // Only an absolute path counts; an unset, empty or relative value falls through to the next
    // choice.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        directory = std::filesystem::path(config) / "kavrel";
    else if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        directory = std::filesystem::path(home) / ".config" / "kavrel";
    else
        directory = std::filesystem::temp_directory_path() / "kavrel-config";
    return std::make_unique<FileTokenStore>(directory, "local-storage.json");
}

}
