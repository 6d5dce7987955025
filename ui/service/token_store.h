#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kavrel {

// Per-user protected storage of small secrets, keyed by name ("kavrel.refreshToken").
// Calls may block (a keyring prompt, a stuck bus): the program makes them through an
// AsyncTokenStore, away from the UI loop. Implementations never log values.
class TokenStore {
public:
    virtual ~TokenStore() = default;

    virtual std::optional<std::string> read(const std::string& key) = 0;
    // Both return false when the storage could not be changed.
    virtual bool write(const std::string& key, const std::string& value) = 0;
    virtual bool remove(const std::string& key) = 0;
};

class MemoryTokenStore final : public TokenStore {
public:
    std::optional<std::string> read(const std::string& key) override;
    bool write(const std::string& key, const std::string& value) override;
    bool remove(const std::string& key) override;

private:
    std::map<std::string, std::string> m_values;
};

// The store the program uses: the Secret Service when one answers on the session bus,
// otherwise the 0600 file under the user's state folder. KAVREL_TOKEN_STORE=file forces
// the file store (headless runs and tests). The probe may block on the bus: call it away
// from the UI loop.
std::unique_ptr<TokenStore> makeTokenStore();

} // namespace kavrel
