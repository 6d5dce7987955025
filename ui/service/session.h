#pragma once

#include <optional>
#include <string>

namespace kavrel {

class TokenStore;

// The signed-in state: the access token in memory only, the refresh token in the
// token store under kRefreshTokenKey. Called on the UI loop.
class Session {
public:
    static constexpr const char* kRefreshTokenKey = "kavrel.refreshToken";

    explicit Session(TokenStore& store);

    std::optional<std::string> accessToken() const { return m_accessToken; }
    void setAccessToken(std::string token);

    std::optional<std::string> storedRefreshToken() const;
    void storeRefreshToken(const std::string& token);

    // Drops the access token and removes the stored refresh token.
    void clear();

private:
    TokenStore& m_store;
    std::optional<std::string> m_accessToken;
};

} // namespace kavrel
