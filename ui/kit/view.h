#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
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

    // A keyed part of this view's tree that is built again only when its inputs change: `build(inputs)` runs the
    // first time `key` is rendered and whenever `inputs` differ (by ==) from the ones it was last built with;
    // otherwise the part built before is used again, and the diff passes over it without looking inside. The
    // part's handlers stay bound while it is reused, so they may capture only `this` and what the inputs fix.
    // Parts that a render no longer asks for are dropped after that render. A part holds no child views: a reused
    // part does not render again, so a child() inside it would not be asked for and would end.
    // `inputs` is copied only when the part is built, so a cheap comparison is all a reused part costs.
    template <class Inputs, class Build>
    Node memo(const std::string& key, const Inputs& inputs, Build&& build) {
        MemoPart& part = m_memos[key];
        part.renderNumber = m_renderNumber;
        auto* held = part.inputs && part.inputs->type == memoType<Inputs>()
            ? static_cast<MemoInputs<Inputs>*>(part.inputs.get())
            : nullptr;
        if (!held || !(held->value == inputs)) {
            auto fresh = std::make_unique<MemoInputs<Inputs>>(inputs);
            Node built = build(std::as_const(fresh->value));
            part.inputs = std::move(fresh);
            storeMemo(key, part, std::move(built));
        }
        return Node::shared(key, part.tree);
    }

private:
    friend class Runtime;

    struct Anchor {
        View* view;
    };

    struct MemoInputsBase {
        explicit MemoInputsBase(const void* typeTag) : type(typeTag) { }
        virtual ~MemoInputsBase() = default;
        const void* type;
    };
    template <class Inputs>
    struct MemoInputs final : MemoInputsBase {
        explicit MemoInputs(Inputs inputs) : MemoInputsBase(memoType<Inputs>()), value(std::move(inputs)) { }
        Inputs value;
    };
    template <class Inputs>
    static const void* memoType() {
        static const char tag = 0;
        return &tag;
    }
    struct MemoPart {
        std::unique_ptr<MemoInputsBase> inputs;
        std::shared_ptr<const Node> tree;
        std::vector<std::string> handlerKeys;
        std::uint64_t renderNumber = 0;
    };
    struct MemoHandler {
        std::string part;  // the key of the part that bound it
        Handler handler;
    };

    void storeMemo(const std::string& key, MemoPart& part, Node built);
    void dropMemoHandlers(const std::string& key, MemoPart& part);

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
    std::unordered_map<std::string, MemoPart> m_memos;
    std::unordered_map<std::string, MemoHandler> m_memoHandlers;
    std::uint64_t m_renderNumber = 0;
    std::vector<TimerId> m_timers;

    // The tree the page shows, and the one rendered this turn but not yet sent.
    std::optional<Node> m_sent;
    std::optional<Node> m_next;
};

}
