/*
 * Reads and drives a page through the trees the runtime holds for its views. Reading looks an
 * element up by id, while events first need the view whose tree holds it, which viewOf() finds.
 * Both ways of sending an event settle the page before returning, so a following read sees the
 * outcome.
 */
#include "ui/core/view_harness.h"

namespace kavrel {

namespace {

// Searches depth first through the node's own children and does not resolve view slots, so
// viewOf() gets the view that holds the element itself rather than one around it.
bool holds(const kit::Node& node, const std::string& id) {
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

}

std::string PageHarness::text(const std::string& id) const {
    const kit::Node* node = find(id);
    return node ? runtime.textContent(*node) : std::string("<missing ") + id + ">";
}

std::string PageHarness::attribute(const std::string& id, const std::string& name) const {
    const kit::Node* node = find(id);
    const std::string* value = node ? node->attribute(name) : nullptr;
    // A missing element and a missing attribute give the same marker.
    return value ? *value : std::string("<none>");
}

void PageHarness::event(const std::string& id, const std::string& handler, kit::Event payload, const std::string& key) {
    runtime.dispatch(kit::EventMessage{viewOf(id), handler, key, std::move(payload), 0});
    settle();
}

void PageHarness::enter(const std::string& id, const std::string& handler, const std::string& value) {
    // Each input carries a higher number than the one before; event() sends 0 instead.
    kit::EventMessage message{viewOf(id), handler, {}, {}, ++m_inputSequence};
    message.event.value = value;
    runtime.dispatch(message);
    settle();
}

std::vector<std::string> PageHarness::texts(const std::string& name, const std::string& id) const {
    std::vector<std::string> shown;
    for (const kit::Node* node : tests(name, id))
        shown.push_back(text(*node));
    return shown;
}

std::vector<const kit::Node*> PageHarness::tests(const std::string& name, const std::string& id) const {
    std::vector<const kit::Node*> found;
    auto collect = [&](auto& self, const kit::Node& node) -> void {
        if (node.isViewSlot()) {
            // A slot holds only a view's id, so the search continues in that view's tree; without
            // a view or tree it adds nothing.
            const kit::View* view = runtime.find(node.viewId());
            if (const kit::Node* tree = view ? runtime.sentTree(*view) : nullptr)
                self(self, *tree);
            return;
        }
        if (!node.isElement())
            return;
        // A match does not end the descent: matches nested inside it follow, parents before
        // children.
        if (const std::string* test = node.attribute("data-test"); test && *test == name)
            found.push_back(&node);
        for (const auto& child : node.children())
            self(self, child);
    };
    // Without an id the search starts at the root view; an id that is not found gives an empty
    // list.
    const kit::Node* start = id.empty() ? (runtime.root() ? runtime.sentTree(*runtime.root()) : nullptr) : find(id);
    if (start)
        collect(collect, *start);
    return found;
}

std::string PageHarness::viewOf(const std::string& id) const {
    // Views are numbered from 1.
    for (int number = 1; number < 1000; ++number) {
        std::string viewId = "v" + std::to_string(number);
        kit::View* view = runtime.find(viewId);
        const kit::Node* tree = view ? runtime.sentTree(*view) : nullptr;
        if (tree && holds(*tree, id))
            return viewId;
    }
    // Lies outside the searched numbers 1 to 999, so it cannot be mistaken for a found view.
    return "v0";
}

}
