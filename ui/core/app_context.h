#pragma once

#include <functional>
#include <stdexcept>
#include <string>

namespace kavrel {

class Clock;
class LanguageContext;
class NativeShell;
class ServiceClient;
class Session;
class TokenStore;
using KeyValueStore = TokenStore;

// The services every view of the application reaches: handed down from the root to each view it creates.
struct AppContext {
    Session& session;
    ServiceClient& client;
    NativeShell& shell;
    KeyValueStore& localStore;  // the device's local storage
    const Clock& clock;
    LanguageContext* languageContext = nullptr;
    std::string website;  // where accounts are created; shown on the login form
    // Reloads the signed-in user and applies its skin and language again: what a view calls after it changed
    // the user's profile or settings. Set by the root; does nothing elsewhere.
    std::function<void()> refreshCurrentUser = [] { };

    // The language context of the root. Asking for it anywhere the root has not provided one is a programming
    // error.
    LanguageContext& language() const {
        if (!languageContext)
            throw std::logic_error("useLanguage muss innerhalb von LanguageProvider verwendet werden");
        return *languageContext;
    }
};

}
