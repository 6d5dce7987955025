#pragma once

#include <memory>

#include "ui/service/token_store.h"

namespace kavrel {

// The device's local storage for the interface's small settings ("kavrel.localSettings",
// "kavrel.libraryGridSize"): values by name, kept across runs. Same contract as the token store,
// but not secret and kept under the user's config folder. Called on the UI loop.
using KeyValueStore = TokenStore;
using MemoryKeyValueStore = MemoryTokenStore;

// One JSON file, $XDG_CONFIG_HOME/kavrel/local-storage.json (else ~/.config/kavrel/...), replaced atomically.
std::unique_ptr<KeyValueStore> makeLocalStore();

}
