#pragma once

#include "token_store.h"

namespace kavrel {

// Keeps secrets in the desktop's Secret Service (libsecret), one item per key under the
// product's schema. Calls block on the session bus, for as long as a keyring prompt
// or a stuck bus takes.
class SecretServiceTokenStore final : public TokenStore {
public:
    // Whether a Secret Service answers on the session bus right now.
    static bool available();

    std::optional<std::string> read(const std::string& key) override;
    bool write(const std::string& key, const std::string& value) override;
    bool remove(const std::string& key) override;
};

} // namespace kavrel
