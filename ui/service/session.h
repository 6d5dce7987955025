#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/loop/lifetime.h"

namespace kavrel {

class AsyncTokenStore;
class TokenStore;

// The signed-in state: the access token in memory only, the refresh token in the token store under
// kRefreshTokenKey. The refresh token is read from the store once and kept in memory from then on; changes take
// effect in memory at once and go to the store behind it, not awaited. Beside it, under kDeviceTokensKey, the
// store keeps the device token the service gave this device for each account it signed in to (by e-mail in lower
// case); those stay after signing out, as they let this device sign in while others guess at the account. They
// are read with the refresh token and kept in memory the same way. Called on the UI loop.
class Session {
public:
    static constexpr const char* kRefreshTokenKey = "kavrel.refreshToken";
    static constexpr const char* kDeviceTokensKey = "kavrel.deviceTokens";
    // The device tokens kept at most; a new account's beyond them replaces another's.
    static constexpr std::size_t kMaxDeviceTokens = 16;

    // Over a store that answers inside the call (memory, tests): loading finishes at once.
    explicit Session(TokenStore& store);
    // Over a store that answers later (the keyring); the store must outlive the session.
    explicit Session(AsyncTokenStore& store);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Reads the stored refresh token once. `done` runs when it has been read — inside this call when it was read
    // already — and never when the store does not answer or the session is gone first.
    void load(std::function<void()> done);
    bool loaded() const { return m_load == Load::Done; }

    std::optional<std::string> accessToken() const { return m_accessToken; }
    void setAccessToken(std::string token);

    // The refresh token as last read or changed; none while the first read is still open (starting it if
    // nobody has).
    std::optional<std::string> storedRefreshToken();
    void storeRefreshToken(const std::string& token);

    // Drops the access token and removes the stored refresh token; device tokens stay.
    void clear();

    // The device token kept for the account of `email` (compared without case); none when there is none or the
    // store has not answered yet (a sign-in never waits for it).
    std::optional<std::string> deviceToken(const std::string& email);
    void storeDeviceToken(const std::string& email, const std::string& token);

private:
    enum class Load { NotStarted, Reading, Done };

    void startLoad();
    void writeDeviceTokens();

    std::unique_ptr<AsyncTokenStore> m_ownedStore;
    AsyncTokenStore& m_store;
    Load m_load = Load::NotStarted;
    bool m_changed = false;  // a change since the start outranks what the first read brings
    std::vector<std::function<void()>> m_loadWaiters;
    std::optional<std::string> m_accessToken;
    std::optional<std::string> m_refreshToken;
    std::map<std::string, std::string> m_deviceTokens;
    Lifetime m_lifetime;
};

} // namespace kavrel
