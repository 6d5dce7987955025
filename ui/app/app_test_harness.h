#pragma once

#include <string>

#include "ui/app/application_root.h"
#include "ui/app/fake_native_shell.h"
#include "ui/kit/recording_page.h"
#include "ui/kit/runtime.h"
#include "ui/loop/manual_loop.h"
#include "ui/service/scripted_transport.h"
#include "ui/service/service_client.h"
#include "ui/service/session.h"
#include "ui/service/key_value_store.h"
#include "ui/service/token_store.h"

namespace kavrel {

// The whole interface on a manual loop, a scripted service and a recording page.
struct AppHarness {
    static constexpr const char* kOrigin = "http://service.test";

    ManualLoop loop;
    ScriptedTransport transport{loop, std::string(kOrigin) + "/api/v1"};
    MemoryTokenStore tokens;
    MemoryKeyValueStore localStore;
    Session session{tokens};
    ServiceClient client{transport, session, kOrigin};
    FakeNativeShell shell{loop};
    kit::RecordingPage page;
    kit::Runtime runtime{loop, page};
    ApplicationRoot* root = nullptr;

    void start() {
        root = &runtime.mount<ApplicationRoot>(AppContext{session, client, shell, localStore, loop.clock(), nullptr, "https://kavrel.app"});
        loop.runPending();
    }

    // Runs the loop until nothing is left to do.
    void settle() { loop.runPending(); }

    bool has(const std::string& id) const { return runtime.findElement(id) != nullptr; }

    std::string text(const std::string& id) const {
        const kit::Node* node = runtime.findElement(id);
        return node ? runtime.textContent(*node) : std::string("<missing ") + id + ">";
    }

    std::string attribute(const std::string& id, const std::string& name) const {
        const kit::Node* node = runtime.findElement(id);
        const std::string* value = node ? node->attribute(name) : nullptr;
        return value ? *value : std::string("<none>");
    }

    void event(const std::string& id, const std::string& handler, kit::Event payload = {}, const std::string& key = {}) {
        runtime.dispatch(kit::EventMessage{viewOf(id), handler, key, std::move(payload), 0});
        settle();
    }

    // The view whose tree holds the element with this id.
    std::string viewOf(const std::string& id) const;

    static std::string userJson(const std::string& role, const std::string& language = "en",
        const std::string& skin = "oled_black", bool withProfile = true);

    // Signs in through the login form with a service that accepts it.
    void signIn(const std::string& role, const std::string& language = "en", const std::string& skin = "oled_black");
};

}
