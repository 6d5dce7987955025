/*
 * Builds the JSON of a signed-in user and plays a complete sign-in: submit the form, answer the
 * login, then answer the user request that follows from it.
 */
#include "ui/app/app_test_harness.h"

#include <nlohmann/json.hpp>

namespace kavrel {

std::string AppHarness::userJson(const std::string& role, const std::string& language, const std::string& skin,
    bool withProfile) {
    nlohmann::json user = {{"id", "7"}, {"username", "mika"}, {"role", role}};
    if (withProfile)
        user["profile"] = {{"displayName", "Mika"}, {"level", 3}, {"xp", 120}};
    // Two empty strings leave "settings" out altogether, so the root falls back to its defaults.
    if (!language.empty() || !skin.empty())
        user["settings"] = {{"language", language}, {"skin", skin}};
    return user.dump();
}

void AppHarness::signIn(const std::string& role, const std::string& language, const std::string& skin) {
    kit::Event form;
    form.form = {{"email", "mika@example.org"}, {"password", "secret pass"}};
    event("login-form", "signIn", form);
    transport.respondTo("POST", "/auth/login", 200, R"({"accessToken":"A1","refreshToken":"R1"})");
    // Delivers the tokens; only then does the root send the user request answered next.
    settle();
    transport.respondTo("GET", "/users/me", 200, userJson(role, language, skin));
    settle();
}

}
