#include "session.h"

#include "token_store.h"

#include <utility>

namespace kavrel {

Session::Session(TokenStore& store) : m_store(store) {}

void Session::setAccessToken(std::string token) {
    m_accessToken = std::move(token);
}

std::optional<std::string> Session::storedRefreshToken() const {
    return m_store.read(kRefreshTokenKey);
}

void Session::storeRefreshToken(const std::string& token) {
    m_store.write(kRefreshTokenKey, token);
}

void Session::clear() {
    m_accessToken.reset();
    m_store.remove(kRefreshTokenKey);
}

} // namespace kavrel
