#pragma once

#include <string>

#include "ui/app/application_root.h"
#include "ui/core/view_harness.h"

namespace kavrel {

// The whole interface on a manual loop, a scripted service and a recording page.
struct AppHarness : PageHarness {
    ApplicationRoot* root = nullptr;

    void start() {
        root = &runtime.mount<ApplicationRoot>(AppContext{session, client, shell, localStore, loop.clock(), nullptr, "https://kavrel.app"});
        loop.runPending();
    }

    static std::string userJson(const std::string& role, const std::string& language = "en",
        const std::string& skin = "oled_black", bool withProfile = true);

    // Signs in through the login form with a service that accepts it.
    void signIn(const std::string& role, const std::string& language = "en", const std::string& skin = "oled_black");
};

}
