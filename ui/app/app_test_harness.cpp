#include "ui/app/app_test_harness.h"

#include <nlohmann/json.hpp>

namespace kavrel {

namespace {

bool holds(const kit::Runtime& runtime, const kit::Node& node, const std::string& id) {
    if (!node.isElement())
        return false;
    if (const std::string* own = node.attribute("id"); own && *own == id)
        return true;
    for (const auto& child : node.children()) {
        if (holds(runtime, child, id))
            return true;
    }
    return false;
}

}

std::string AppHarness::viewOf(const std::string& id) const {
    // Views are numbered from 1; the one whose own tree (without its children's) holds the id wins.
    for (int number = 1; number < 1000; ++number) {
        std::string viewId = "v" + std::to_string(number);
        kit::View* view = runtime.find(viewId);
        if (!view)
            continue;
        const kit::Node* tree = runtime.sentTree(*view);
        if (tree && holds(runtime, *tree, id))
            return viewId;
    }
    return "v0";
}

std::string AppHarness::userJson(const std::string& role, const std::string& language, const std::string& skin,
    bool withProfile) {
    nlohmann::json user = {{"id", "7"}, {"username", "mika"}, {"role", role}};
    if (withProfile)
        user["profile"] = {{"displayName", "Mika"}, {"level", 3}, {"xp", 120}};
    if (!language.empty() || !skin.empty())
        user["settings"] = {{"language", language}, {"skin", skin}};
    return user.dump();
}

void AppHarness::signIn(const std::string& role, const std::string& language, const std::string& skin) {
    kit::Event form;
    form.form = {{"email", "mika@example.org"}, {"password", "secret pass"}};
    event("login-form", "signIn", form);
    transport.respondTo("POST", "/auth/login", 200, R"({"accessToken":"A1","refreshToken":"R1"})");
    settle();
    transport.respondTo("GET", "/users/me", 200, userJson(role, language, skin));
    settle();
}

}
