#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ui/app/app_context.h"
#include "ui/app/language_context.h"
#include "ui/app/view_test_base.h"

namespace kavrel {

// One view of this folder on a manual loop, a scripted service and a recording page, signed in with the access
// token "A1" and the interface in English.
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

    bool disabled(const std::string& id) const { return attribute(id, "disabled") != "<none>"; }

    // Every element below `id` (or the whole page) whose data-test is `name`, in document order.
    std::vector<const kit::Node*> tests(const std::string& name, const std::string& id = {}) const {
        std::vector<const kit::Node*> found;
        const kit::Node* start = id.empty() ? runtime.sentTree(*runtime.root()) : find(id);
        if (start)
            collect(*start, name, found);
        return found;
    }

    void click(const std::string& id, const std::string& handler, const std::string& key = {}) {
        event(id, handler, {}, key);
    }
    void input(const std::string& id, const std::string& handler, const std::string& value) { enter(id, handler, value); }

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
};

}
