#pragma once

#include <chrono>
#include <concepts>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ui/kit/node.h"
#include "ui/loop/event_loop.h"

namespace kavrel::kit {

class Page;
class Runtime;

// A piece of the interface: it owns its state, builds its tree in render() and changes its state in named
// handlers and in request completions. Everything runs on the UI loop.
//
// A view is created by its parent's render through child<T>(key, ...) and destroyed after the first render of
// the parent that no longer asks for that key; a new key means a new view with fresh state.
class View {
public:
    View();
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Builds the view's tree from its state. Reads state only: no requests, nothing slow.
    virtual Node render() = 0;

    const std::string& viewId() const { return m_id; }
    bool isAttached() const { return m_runtime != nullptr; }

    // Marks the view for re-rendering at the end of this loop turn. Handlers and guarded completions do this
    // by themselves.
    void invalidate();
    // Marks this view and every view below it, for changes all of them read (the interface language).
    void invalidateTree();

protected:
    // Called once when the view joins the tree, before its first render: the place to start loading.
    virtual void mounted() { }

    Page& page();
    EventLoop& loop();

    // Wraps a continuation so that it is dropped when the view is gone by the time it runs, and marks the view
    // dirty after it ran. Every request completion and dialog answer that touches the view goes through it.
    template <class Function>
    auto guard(Function function) {
        return [anchor = std::weak_ptr<Anchor>(m_anchor), function = std::move(function)](auto&&... args) mutable {
            auto held = anchor.lock();
            if (!held || !held->view)
                return;
            function(std::forward<decltype(args)>(args)...);
            if (held->view)
                held->view->invalidate();
        };
    }

    // A loop timer owned by this view: its task runs guarded and it is cancelled with the view.
    TimerId every(std::chrono::milliseconds interval, std::function<void()> task);
    TimerId after(std::chrono::milliseconds delay, std::function<void()> task);
    void cancelTimer(TimerId timer);

    // The place of the child view `key` in this view's tree. The child is created with `args` the first time
    // the key is rendered; later renders hand it `args` through setInputs(args...) when it has one, which
    // re-renders it.
    template <class T, class... Args>
    Node child(const std::string& key, Args&&... args) {
        auto& slot = m_children[key];
        T* typed = slot ? dynamic_cast<T*>(slot.get()) : nullptr;
        if (!typed) {
            auto created = std::make_unique<T>(std::forward<Args>(args)...);
            typed = created.get();
            slot.reset();
            slot = std::move(created);
            adopt(*typed);
        } else {
            if constexpr (requires { typed->setInputs(std::forward<Args>(args)...); }) {
                typed->setInputs(std::forward<Args>(args)...);
                typed->invalidate();
            }
        }
        m_renderedKeys.insert(key);
        return Node::viewSlot(typed->viewId(), key);
    }

private:
    friend class Runtime;

    struct Anchor {
        View* view;
    };

    void adopt(View& child);
    void attach(Runtime& runtime, View* parent);
    void renderNow();
    const Handler* findHandler(const std::string& name, const std::string& key) const;
    void collectHandlers(const Node& node);

    std::shared_ptr<Anchor> m_anchor;
    Runtime* m_runtime = nullptr;
    View* m_parent = nullptr;
    int m_depth = 0;
    std::string m_id;
    bool m_dirty = false;

    std::map<std::string, std::unique_ptr<View>> m_children;
    std::unordered_set<std::string> m_renderedKeys;
    std::unordered_map<std::string, Handler> m_handlers;
    std::vector<TimerId> m_timers;

    // The tree the page shows, and the one rendered this turn but not yet sent.
    std::optional<Node> m_sent;
    std::optional<Node> m_next;
};

}
