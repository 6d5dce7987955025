/*
 * Keeps the sign-in tokens in memory and mirrors changes to a store that may answer later. The
 * first load() or token lookup starts two reads, device tokens and then the refresh token; the
 * second answer marks the load done and runs the waiting callbacks. Setters may run before those
 * answers arrive, so each callback merges with what memory already holds instead of overwriting
 * it.
 */
#include "session.h"

#include "async_token_store.h"
#include "token_store.h"

#include <nlohmann/json.hpp>

#include <utility>

namespace kavrel {

namespace {

std::string accountOf(const std::string& email) {
    std::string account;
    for (const char character : email)
        account += character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a') : character;
    return account;
}

// The stored text of the device tokens: a JSON object of e-mail and token; what is not is no token.
std::map<std::string, std::string> parseDeviceTokens(const std::optional<std::string>& text) {
    std::map<std::string, std::string> tokens;
    if (!text)
        return tokens;
    // With exceptions switched off, malformed text gives a discarded value, which fails the object
    // check below.
    const auto document = nlohmann::json::parse(*text, nullptr, false);
    if (!document.is_object())
        return tokens;
    for (const auto& [account, token] : document.items())
        if (token.is_string() && tokens.size() < Session::kMaxDeviceTokens)
            tokens.emplace(account, token.get<std::string>());
    return tokens;
}

} // namespace

// m_ownedStore is declared before m_store, so the adapter exists when the reference is bound to
// it.
Session::Session(TokenStore& store) : m_ownedStore(makeImmediateTokenStore(store)), m_store(*m_ownedStore) {}

Session::Session(AsyncTokenStore& store) : m_store(store) {}

// Defined here because unique_ptr needs the complete AsyncTokenStore, which the header just
// forward-declares.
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
    // Tokens given while the store had not answered yet outrank the stored ones of the same account.
    m_store.read(kDeviceTokensKey, m_lifetime.bind([this](std::optional<std::string> value) {
        auto stored = parseDeviceTokens(value);
        const bool givenMeanwhile = !m_deviceTokens.empty();
        // emplace leaves an existing account untouched. With 2 tokens in memory and 16 stored for
        // other accounts, 14 are added.
        for (auto& [account, token] : stored)
            if (m_deviceTokens.size() < kMaxDeviceTokens)
                m_deviceTokens.emplace(account, std::move(token));
        // A storeDeviceToken() during the read wrote the tokens in memory alone; this puts the
        // merged set in the store.
        if (givenMeanwhile)
            writeDeviceTokens();
    }));
    m_store.read(kRefreshTokenKey, m_lifetime.bind([this](std::optional<std::string> value) {
        // Without this check, a late answer would bring back a token that clear() had dropped.
        if (!m_changed)
            m_refreshToken = std::move(value);
        m_load = Load::Done;
        // Done is set and the list moved out before any callback runs, so one that calls load()
        // again is answered at once and leaves this loop's list alone.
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

std::optional<std::string> Session::deviceToken(const std::string& email) {
    startLoad();
    const auto found = m_deviceTokens.find(accountOf(email));
    if (found == m_deviceTokens.end())
        return std::nullopt;
    return found->second;
}

void Session::storeDeviceToken(const std::string& email, const std::string& token) {
    const auto account = accountOf(email);
    // The entry dropped is the first in alphabetical order, not the oldest. Updating an account
    // already kept drops nothing.
    if (!m_deviceTokens.contains(account) && m_deviceTokens.size() >= kMaxDeviceTokens)
        m_deviceTokens.erase(m_deviceTokens.begin());
    m_deviceTokens[account] = token;
    writeDeviceTokens();
}

void Session::writeDeviceTokens() {
    m_store.write(kDeviceTokensKey, nlohmann::json(m_deviceTokens).dump());
}

void Session::clear() {
    m_accessToken.reset();
    m_refreshToken.reset();
    m_changed = true;
    m_store.remove(kRefreshTokenKey);
}

} // namespace kavrel
