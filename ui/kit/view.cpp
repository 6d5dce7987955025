/*
 * Carries a view from attachment through its renders to its destruction. During render(), child()
 * and memo() record what was asked for, and renderNow then drops the children and parts that were
 * not. Handlers sit in two maps: one is refilled on each render, the other keeps those of memoised
 * parts for as long as the part lasts. Timer tasks run through guard, which reaches the view by
 * its anchor and does nothing once that is cleared.
 */
#include "ui/kit/view.h"

#include <stdexcept>

#include "ui/kit/runtime.h"

namespace kavrel::kit {

namespace {

// The zero byte keeps pairs apart that would otherwise join to the same text, such as "a" with
// "bc" and "ab" with "c".
std::string handlerKey(const std::string& name, const std::string& key) {
    std::string combined;
    combined.reserve(name.size() + key.size() + 1);
    combined += name;
    combined += '\0';
    combined += key;
    return combined;
}

}

View::View() : m_anchor(std::make_shared<Anchor>(Anchor{this})) { }

View::~View() {
    // Cleared first, so a guarded continuation that runs during the teardown below no longer
    // reaches this view.
    m_anchor->view = nullptr;
    if (m_runtime) {
        for (auto timer : m_timers)
            m_runtime->loop().cancel(timer);
    }
    // Children go first so that each can still unregister from the runtime.
    m_children.clear();
    if (m_runtime)
        m_runtime->unregisterView(*this);
}

// Before attachment there is no runtime to tell, so only the flag is set; attach() resets it and
// marks the view dirty itself.
void View::invalidate() {
    if (m_runtime)
        m_runtime->markDirty(*this);
    else
        m_dirty = true;
}

void View::invalidateTree() {
    invalidate();
    for (auto& [key, child] : m_children)
        child->invalidateTree();
}

Page& View::page() {
    if (!m_runtime)
        throw std::logic_error("view is not attached");
    return m_runtime->page();
}

EventLoop& View::loop() {
    if (!m_runtime)
        throw std::logic_error("view is not attached");
    return m_runtime->loop();
}

// Needs an attached view, because loop() throws otherwise: start timers from mounted() or later,
// not from a constructor. The id is kept so that the destructor can cancel the timer.
TimerId View::every(std::chrono::milliseconds interval, std::function<void()> task) {
    auto timer = loop().startRepeating(interval, guard(std::move(task)));
    m_timers.push_back(timer);
    return timer;
}

TimerId View::after(std::chrono::milliseconds delay, std::function<void()> task) {
    auto timer = loop().startOneShot(delay, guard(std::move(task)));
    m_timers.push_back(timer);
    return timer;
}

void View::cancelTimer(TimerId timer) {
    if (!m_runtime)
        return;
    m_runtime->loop().cancel(timer);
    std::erase(m_timers, timer);
}

void View::adopt(View& child) {
    if (!m_runtime)
        throw std::logic_error("child views are created while rendering an attached view");
    child.attach(*m_runtime, this);
}

// mounted() comes last so that it can already use page(), loop() and timers. Depth counts from the
// root: 0 there, 1 for its children, 2 for theirs.
void View::attach(Runtime& runtime, View* parent) {
    m_runtime = &runtime;
    m_parent = parent;
    m_depth = parent ? parent->m_depth + 1 : 0;
    m_dirty = false;
    runtime.registerView(*this);
    runtime.markDirty(*this);
    mounted();
}

void View::renderNow() {
    // Both must be reset before render(), since child() adds to the keys and memo() stamps its
    // part with the new number.
    m_renderedKeys.clear();
    ++m_renderNumber;
    Node tree = render();
    // Cleared only after render() has returned, so a render that throws leaves these handlers
    // bound.
    m_handlers.clear();
    collectHandlers(tree);
    for (auto it = m_memos.begin(); it != m_memos.end();) {
        if (it->second.renderNumber == m_renderNumber) {
            ++it;
            continue;
        }
        dropMemoHandlers(it->first, it->second);
        it = m_memos.erase(it);
    }
    // Children this render no longer asks for are gone now; their handlers and continuations with them.
    for (auto it = m_children.begin(); it != m_children.end();) {
        if (m_renderedKeys.contains(it->first))
            ++it;
        else
            it = m_children.erase(it);
    }
    m_next = std::move(tree);
}

void View::collectHandlers(const Node& node) {
    for (const auto& binding : node.handlers())
        m_handlers[handlerKey(binding.name, binding.key)] = binding.handler;
    for (const auto& child : node.children()) {
        // The handlers of memoised parts are bound when the part is built (storeMemo).
        if (child.isElement() && !child.isShared())
            collectHandlers(child);
    }
}

// Handlers from the previous build go first, so none outlives the tree it came from. Unlike
// collectHandlers, the walk also enters shared nodes, which records a nested part's handlers under
// the outer key as well.
void View::storeMemo(const std::string& key, MemoPart& part, Node built) {
    dropMemoHandlers(key, part);
    built.key(key);
    // The part's own handlers, and those of parts nested in it, which are bound for as long as it is.
    auto bindAll = [&](auto& self, const Node& node) -> void {
        for (const auto& binding : node.handlers()) {
            std::string combined = handlerKey(binding.name, binding.key);
            m_memoHandlers.insert_or_assign(combined, MemoHandler{key, binding.handler});
            part.handlerKeys.push_back(std::move(combined));
        }
        for (const auto& child : node.children()) {
            if (child.isElement())
                self(self, child);
        }
    };
    bindAll(bindAll, built);
    part.tree = std::make_shared<const Node>(std::move(built));
}

// Another part may have bound the same name and key since. If B took over a binding from A, the
// entry names B, and dropping A leaves it alone.
void View::dropMemoHandlers(const std::string& key, MemoPart& part) {
    for (const auto& combined : part.handlerKeys) {
        auto found = m_memoHandlers.find(combined);
        if (found != m_memoHandlers.end() && found->second.part == key)
            m_memoHandlers.erase(found);
    }
    part.handlerKeys.clear();
}

// This render's handlers win over memoised ones, and null means neither map has the pair. The
// pointer leads into a map, so it should not be kept across a render.
const Handler* View::findHandler(const std::string& name, const std::string& key) const {
    std::string combined = handlerKey(name, key);
    if (auto found = m_handlers.find(combined); found != m_handlers.end())
        return &found->second;
    if (auto found = m_memoHandlers.find(combined); found != m_memoHandlers.end())
        return &found->second.handler;
    return nullptr;
}

}
