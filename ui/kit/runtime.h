#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/kit/node.h"
#include "ui/kit/view.h"
#include "ui/loop/lifetime.h"

namespace kavrel::kit {

class Page;

// An event as the page reports it: which handler of which view, for which list item.
struct EventMessage {
    std::string viewId;
    std::string handler;
    std::string key;
    Event event;
    std::uint64_t inputSequence = 0;  // set on input events
};

// Owns the view tree, routes the page's events to handlers and sends each loop turn's changes to the page as
// one batch. Lives on the UI loop.
class Runtime {
public:
    Runtime(EventLoop& loop, Page& page);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    template <class T, class... Args>
    T& mount(Args&&... args) {
        auto root = std::make_unique<T>(std::forward<Args>(args)...);
        T& view = *root;
        setRoot(std::move(root));
        return view;
    }

    // Calls the handler of the current render with the event's name and key; drops the event when there is
    // none (the view is gone, or its latest render no longer has that handler).
    void dispatch(const EventMessage& message);

    // Re-renders the dirty views and sends the page what changed. Runs by itself at the end of a loop turn in
    // which something was invalidated; tests may call it directly.
    void flush();

    // Sends the whole current tree to an empty page (a page that has just loaded or reloaded).
    void showAll();

    // The element with this id in the tree the page shows, looking into child views; null when there is none.
    // Tests read rendered views through it.
    const Node* findElement(std::string_view id) const;
    // The tree of `view` the page shows (child views as slots), or null before its first render.
    const Node* sentTree(const View& view) const { return view.m_sent ? &*view.m_sent : nullptr; }
    // The text a node shows, child views included.
    std::string textContent(const Node& node) const;

    EventLoop& loop() { return m_loop; }
    Page& page() { return m_page; }
    View* find(const std::string& viewId) const;
    View* root() const { return m_root.get(); }

private:
    friend class View;

    void setRoot(std::unique_ptr<View> root);
    void registerView(View& view);
    void unregisterView(View& view);
    void markDirty(View& view);
    void writeSlot(const Node& slot, std::string& out);
    // The page's control now holds what the user entered; the tree the page is known to show says so too.
    void noteEnteredValue(View& view, const EventMessage& message);
    static Node* boundControl(Node& node, const std::string& handler, const std::string& key);
    const Node* findInTree(const Node& node, std::string_view id) const;

    EventLoop& m_loop;
    Page& m_page;
    std::unique_ptr<View> m_root;
    std::unordered_map<std::string, View*> m_views;
    std::vector<View*> m_dirty;
    std::uint64_t m_nextViewNumber = 1;
    std::uint64_t m_inputAck = 0;
    bool m_flushPosted = false;
    Lifetime m_lifetime;  // a posted flush does nothing once the runtime is gone
};

}
