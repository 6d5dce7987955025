#include "session.h"

#include "async_token_store.h"
#include "token_store.h"

#include <utility>

namespace kavrel {

Session::Session(TokenStore& store) : m_ownedStore(makeImmediateTokenStore(store)), m_store(*m_ownedStore) {}

Session::Session(AsyncTokenStore& store) : m_store(store) {}

Session::~Session() = default;

void Session::load(std::function<void()> done) {
    if (m_load == Load::Done) {
        done();
        return;
    }
    m_loadWaiters.push_back(std::move(done));
    startLoad();
}

void Session::startLoad() {
    if (m_load != Load::NotStarted)
        return;
    m_load = Load::Reading;
    m_store.read(kRefreshTokenKey, m_lifetime.bind([this](std::optional<std::string> value) {
        if (!m_changed)
            m_refreshToken = std::move(value);
        m_load = Load::Done;
        auto waiters = std::move(m_loadWaiters);
        m_loadWaiters.clear();
        for (auto& waiter : waiters)
            waiter();
    }));
}

void Session::setAccessToken(std::string token) {
    m_accessToken = std::move(token);
}

std::optional<std::string> Session::storedRefreshToken() {
    startLoad();
    return m_refreshToken;
}

void Session::storeRefreshToken(const std::string& token) {
    m_refreshToken = token;
    m_changed = true;
    m_store.write(kRefreshTokenKey, token);
}

namespace {

std::string deviceTokenKey(const std::string& email) {
    std::string key = Session::kDeviceTokenKeyPrefix;
    for (const char character : email)
        key += character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
    return key;
}

} // namespace

void Session::readDeviceToken(const std::string& email, std::function<void(std::optional<std::string>)> done) {
    m_store.read(deviceTokenKey(email), m_lifetime.bind(std::move(done)));
}

void Session::storeDeviceToken(const std::string& email, const std::string& token) {
    m_store.write(deviceTokenKey(email), token);
}

void Session::clear() {
    m_accessToken.reset();
    m_refreshToken.reset();
    m_changed = true;
    m_store.remove(kRefreshTokenKey);
}

} // namespace kavrel
