/*
 * Implements the store that lasts as long as its object, and the factory that chooses between the
 * two persistent stores.
 */
#include "token_store.h"

#include "file_token_store.h"
#include "secret_service_token_store.h"

#include <cstdlib>
#include <string_view>

namespace kavrel {

std::optional<std::string> MemoryTokenStore::read(const std::string& key) {
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

bool MemoryTokenStore::write(const std::string& key, const std::string& value) {
    m_values[key] = value;
    return true;
}

bool MemoryTokenStore::remove(const std::string& key) {
    // Erasing an absent key is no failure, so the result is true either way.
    m_values.erase(key);
    return true;
}

std::unique_ptr<TokenStore> makeTokenStore() {
    const char* choice = std::getenv("KAVREL_TOKEN_STORE");
    // The match is exact: "FILE" or an empty value still leads to the probe. When forced, the
    // short-circuit below skips the probe altogether.
    bool forceFile = choice != nullptr && std::string_view(choice) == "file";
    if (!forceFile && SecretServiceTokenStore::available())
        return std::make_unique<SecretServiceTokenStore>();
    return std::make_unique<FileTokenStore>(FileTokenStore::defaultDirectory());
}

} // namespace kavrel
