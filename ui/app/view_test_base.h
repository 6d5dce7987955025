#pragma once

#include <cstdint>
#include <string>

#include "ui/app/fake_native_shell.h"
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

private:
    std::uint64_t m_inputSequence = 0;
};

}
