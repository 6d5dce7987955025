#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/app/app_context.h"
#include "ui/app/fake_native_shell.h"
#include "ui/app/language_context.h"
#include "ui/kit/recording_page.h"
#include "ui/kit/runtime.h"
#include "ui/loop/manual_loop.h"
#include "ui/service/key_value_store.h"
#include "ui/service/scripted_transport.h"
#include "ui/service/service_client.h"
#include "ui/service/session.h"

namespace kavrel {

// One view of this folder on a manual loop, a scripted service and a recording page, signed in with the access
// token "A1" and the interface in English.
struct ViewHarness {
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

    void settle() { loop.runPending(); }

    const kit::Node* find(const std::string& id) const { return runtime.findElement(id); }
    bool has(const std::string& id) const { return find(id) != nullptr; }

    std::string text(const std::string& id) const {
        const kit::Node* node = find(id);
        return node ? runtime.textContent(*node) : std::string("<missing ") + id + ">";
    }
    std::string text(const kit::Node& node) const { return runtime.textContent(node); }

    std::string attribute(const std::string& id, const std::string& name) const {
        const kit::Node* node = find(id);
        const std::string* value = node ? node->attribute(name) : nullptr;
        return value ? *value : std::string("<none>");
    }
    bool disabled(const std::string& id) const { return attribute(id, "disabled") != "<none>"; }

    // Every element below `id` (or the whole page) whose data-test is `name`, in document order.
    std::vector<const kit::Node*> tests(const std::string& name, const std::string& id = {}) const {
        std::vector<const kit::Node*> found;
        const kit::Node* start = id.empty() ? runtime.sentTree(*runtime.root()) : find(id);
        if (start)
            collect(*start, name, found);
        return found;
    }

    // Sends the page's event for `handler` to the view that holds element `id`.
    void event(const std::string& id, const std::string& handler, kit::Event payload = {}, const std::string& key = {}) {
        runtime.dispatch(kit::EventMessage{viewOf(id), handler, key, std::move(payload), 0});
        settle();
    }
    void click(const std::string& id, const std::string& handler, const std::string& key = {}) {
        event(id, handler, {}, key);
    }
    void input(const std::string& id, const std::string& handler, const std::string& value) {
        kit::Event payload;
        payload.value = value;
        event(id, handler, payload);
    }

    // Answers the oldest open request with this method and path.
    bool respond(const std::string& method, const std::string& path, int status, const std::string& body) {
        bool answered = transport.respondTo(method, path, status, body);
        settle();
        return answered;
    }

    std::string lastPath() const { return transport.path(transport.requests().size() - 1); }
    const std::string& lastBody() const { return *transport.requests().back().body; }

private:
    void collect(const kit::Node& node, const std::string& name, std::vector<const kit::Node*>& found) const {
        if (node.isViewSlot()) {
            if (const kit::View* view = runtime.find(node.viewId())) {
                if (const kit::Node* tree = runtime.sentTree(*view))
                    collect(*tree, name, found);
            }
            return;
        }
        if (!node.isElement())
            return;
        if (const std::string* test = node.attribute("data-test"); test && *test == name)
            found.push_back(&node);
        for (const auto& child : node.children())
            collect(child, name, found);
    }

    static bool holds(const kit::Node& node, const std::string& id) {
        if (!node.isElement())
            return false;
        if (const std::string* own = node.attribute("id"); own && *own == id)
            return true;
        for (const auto& child : node.children()) {
            if (holds(child, id))
                return true;
        }
        return false;
    }

    std::string viewOf(const std::string& id) const {
        for (int number = 1; number < 1000; ++number) {
            kit::View* view = runtime.find("v" + std::to_string(number));
            const kit::Node* tree = view ? runtime.sentTree(*view) : nullptr;
            if (tree && holds(*tree, id))
                return view->viewId();
        }
        return "v0";
    }
};

}
