#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ui/core/app_context.h"
#include "ui/core/fake_native_shell.h"
#include "ui/core/language_context.h"
#include "ui/kit/recording_page.h"
#include "ui/kit/runtime.h"
#include "ui/loop/manual_loop.h"
#include "ui/service/key_value_store.h"
#include "ui/service/scripted_transport.h"
#include "ui/service/service_client.h"
#include "ui/service/session.h"
#include "ui/service/token_store.h"

namespace kavrel {

// A client on a manual loop and a scripted service at kOrigin, signed out, with memory stores and a fake native
// shell: the ground view tests and the render benchmark stand on.
struct TestServices {
    static constexpr const char* kOrigin = "http://service.test";

    ManualLoop loop;
    ScriptedTransport transport{loop, std::string(kOrigin) + "/api/v1"};
    MemoryTokenStore tokens;
    MemoryKeyValueStore localStore;
    Session session{tokens};
    ServiceClient client{transport, session, kOrigin};
    FakeNativeShell shell{loop};
};

// TestServices with a recording page and the runtime, and the ways a test reads the page and sends it events.
struct PageHarness : TestServices {
    kit::RecordingPage page;
    kit::Runtime runtime{loop, page};

    // Runs the loop until nothing is left to do.
    void settle() { loop.runPending(); }

    const kit::Node* find(const std::string& id) const { return runtime.findElement(id); }
    bool has(const std::string& id) const { return find(id) != nullptr; }

    // The text of element `id`, or "<missing id>".
    std::string text(const std::string& id) const;
    std::string text(const kit::Node& node) const { return runtime.textContent(node); }

    // The attribute's value, or "<none>".
    std::string attribute(const std::string& id, const std::string& name) const;

    // Sends the page's event for `handler` to the view that holds element `id`, then settles.
    void event(const std::string& id, const std::string& handler, kit::Event payload = {}, const std::string& key = {});

    // The user enters `value` into control `id` (an input or change event, numbered as the page numbers them).
    void enter(const std::string& id, const std::string& handler, const std::string& value);

    // The view whose own tree (without its children's) holds the element with this id; "v0" when none does.
    std::string viewOf(const std::string& id) const;

    bool disabled(const std::string& id) const { return attribute(id, "disabled") != "<none>"; }

    // Every element below `id` (or on the whole page) whose data-test is `name`, in document order.
    std::vector<const kit::Node*> tests(const std::string& name, const std::string& id = {}) const;
    // The texts of those elements, in document order.
    std::vector<std::string> texts(const std::string& name, const std::string& id = {}) const;

    void click(const std::string& id, const std::string& handler, const std::string& key = {}) {
        event(id, handler, {}, key);
    }
    void input(const std::string& id, const std::string& handler, const std::string& value) { enter(id, handler, value); }

    // Answers the oldest open request with this method and path, then settles.
    bool respond(const std::string& method, const std::string& path, int status, const std::string& body) {
        bool answered = transport.respondTo(method, path, status, body);
        settle();
        return answered;
    }

    std::string lastPath() const { return transport.path(transport.requests().size() - 1); }
    const std::string& lastBody() const { return *transport.requests().back().body; }

private:
    std::uint64_t m_inputSequence = 0;
};

// One view on a manual loop, a scripted service and a recording page, signed in with the access token "A1" and
// the interface in English.
struct ViewHarness : PageHarness {
    LanguageContext language;
    AppContext context{session, client, shell, localStore, loop.clock(), &language, "https://kavrel.app"};

    ViewHarness() {
        session.setAccessToken("A1");
        language.setLanguage("en");
    }

    template <class T, class... Args>
    T& mount(Args&&... args) {
        T& view = runtime.mount<T>(std::forward<Args>(args)...);
        loop.runPending();
        return view;
    }
};

}
