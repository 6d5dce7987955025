#include "ui/kit/runtime.h"

#include <algorithm>

#include "ui/kit/diff.h"
#include "ui/kit/html.h"
#include "ui/kit/page.h"

namespace kavrel::kit {

Runtime::Runtime(EventLoop& loop, Page& page)
    : m_loop(loop), m_page(page) { }

Runtime::~Runtime() {
    m_root.reset();
}

void Runtime::setRoot(std::unique_ptr<View> root) {
    m_root.reset();
    m_root = std::move(root);
    m_root->attach(*this, nullptr);
}

// The control whose input or change handler is `handler` for item `key`.
Node* Runtime::boundControl(Node& node, const std::string& handler, const std::string& key) {
    if (!node.isElement())
        return nullptr;
    if (node.isShared()) {
        // Shared content is never changed in place: the node becomes an own copy when the control is in it.
        Node copy = node;
        copy.unshare();
        if (!boundControl(copy, handler, key))
            return nullptr;
        node.unshare();
    }
    for (const char* name : {"data-on-input", "data-on-change"}) {
        const std::string* bound = node.attribute(name);
        if (!bound || *bound != handler)
            continue;
        const std::string* itemKey = node.attribute("data-key");
        if ((itemKey ? std::string_view(*itemKey) : std::string_view()) == key)
            return &node;
    }
    for (auto& child : node.m_children) {
        if (Node* found = boundControl(child, handler, key))
            return found;
    }
    return nullptr;
}

void Runtime::noteEnteredValue(View& view, const EventMessage& message) {
    if (!view.m_sent)
        return;
    Node* control = boundControl(*view.m_sent, message.handler, message.key);
    if (!control)
        return;
    // Only a value the program sets is noted: the next render sends it again when it differs from the entry,
    // so a refused change springs back.
    // A checkbox reports its checked state as "true" or "false"; every other control its value.
    const bool isCheckbox = control->property("checked") != nullptr;
    for (auto& property : control->m_properties) {
        if (property.name == (isCheckbox ? "checked" : "value"))
            property.value = message.event.value;
    }
}

View* Runtime::find(const std::string& viewId) const {
    auto found = m_views.find(viewId);
    return found == m_views.end() ? nullptr : found->second;
}


const Node* Runtime::findElement(std::string_view id) const {
    if (!m_root || !m_root->m_sent)
        return nullptr;
    return findInTree(*m_root->m_sent, id);
}

const Node* Runtime::findInTree(const Node& node, std::string_view id) const {
    if (node.isViewSlot()) {
        View* child = find(node.viewId());
        return child && child->m_sent ? findInTree(*child->m_sent, id) : nullptr;
    }
    if (!node.isElement())
        return nullptr;
    if (const std::string* own = node.attribute("id"); own && *own == id)
        return &node;
    for (const auto& child : node.children()) {
        if (const Node* found = findInTree(child, id))
            return found;
    }
    return nullptr;
}

std::string Runtime::textContent(const Node& node) const {
    if (node.isText())
        return node.text();
    if (node.isViewSlot()) {
        View* child = find(node.viewId());
        return child && child->m_sent ? textContent(*child->m_sent) : std::string();
    }
    std::string text;
    for (const auto& child : node.children())
        text += textContent(child);
    return text;
}

void Runtime::registerView(View& view) {
    view.m_id = "v" + std::to_string(m_nextViewNumber++);
    m_views.emplace(view.m_id, &view);
}

void Runtime::unregisterView(View& view) {
    m_views.erase(view.m_id);
    std::erase(m_dirty, &view);
}

void Runtime::markDirty(View& view) {
    if (view.m_dirty)
        return;
    view.m_dirty = true;
    m_dirty.push_back(&view);
    if (m_flushPosted)
        return;
    m_flushPosted = true;
    m_loop.post(m_lifetime.bind([this] { flush(); }));
}

void Runtime::dispatch(const EventMessage& message) {
    m_inputAck = std::max(m_inputAck, message.inputSequence);
    View* view = find(message.viewId);
    if (!view)
        return;
    const Handler* handler = view->findHandler(message.handler, message.key);
    if (!handler)
        return;
    if (message.inputSequence > 0)
        noteEnteredValue(*view, message);
    std::weak_ptr<View::Anchor> anchor = view->m_anchor;
    Handler call = *handler;  // the handler may cause its own binding to be replaced
    call(message.event);
    if (auto held = anchor.lock(); held && held->view)
        held->view->invalidate();
}

void Runtime::writeSlot(const Node& slot, std::string& out) {
    View* child = find(slot.viewId());
    if (!child || (!child->m_next && !child->m_sent)) {
        writeHtml(slot, out);
        return;
    }
    // The child's DOM is created from this markup, so its newest tree is what the page now shows.
    if (child->m_next) {
        child->m_sent = std::move(child->m_next);
        child->m_next.reset();
    }
    writeHtml(*child->m_sent, out, [this](const Node& inner, std::string& innerOut) { writeSlot(inner, innerOut); },
        child->m_id);
}

void Runtime::showAll() {
    if (!m_root || !m_root->m_sent)
        return;  // the first flush will show it
    std::string html;
    writeHtml(*m_root->m_sent, html, [this](const Node& slot, std::string& out) { writeSlot(slot, out); }, m_root->m_id);
    Batch batch;
    batch.inputAck = m_inputAck;
    batch.patches.push_back({std::string(), {Operation{Operation::Type::Insert, {}, 0, 0, {}, std::move(html)}}});
    m_page.apply(batch);
}

void Runtime::flush() {
    m_flushPosted = false;

    // Render every dirty view, parents before children; a parent's render may create or update children,
    // which are deeper and so come later in the same pass.
    std::vector<std::weak_ptr<View::Anchor>> rendered;
    while (!m_dirty.empty()) {
        auto next = std::min_element(m_dirty.begin(), m_dirty.end(),
            [](const View* left, const View* right) { return left->m_depth < right->m_depth; });
        View* view = *next;
        m_dirty.erase(next);
        view->m_dirty = false;
        view->renderNow();
        rendered.push_back(view->m_anchor);
    }

    // Trees the page no longer shows; freed after the batch is out, so that the page need not wait for it.
    std::vector<Node> retired;
    Batch batch;
    batch.inputAck = m_inputAck;
    SlotWriter slots = [this](const Node& slot, std::string& out) { writeSlot(slot, out); };
    for (const auto& anchor : rendered) {
        auto held = anchor.lock();
        View* view = held ? held->view : nullptr;
        if (!view || !view->m_next)
            continue;  // gone, or already sent inside its parent's new markup
        std::vector<Operation> operations;
        if (!view->m_sent) {
            // Only the root is ever first shown on its own; children arrive inside their parent's markup.
            std::string html;
            writeHtml(*view->m_next, html, slots, view->m_id);
            const bool isRoot = view == m_root.get();
            operations.push_back(Operation{isRoot ? Operation::Type::Insert : Operation::Type::Replace, {}, 0, 0, {},
                std::move(html)});
            view->m_sent = std::move(view->m_next);
            view->m_next.reset();
            batch.patches.push_back({isRoot ? std::string() : view->m_id, std::move(operations)});
            continue;
        }
        diffTrees(*view->m_sent, *view->m_next, operations, slots, view->m_id);
        retired.push_back(std::move(*view->m_sent));
        view->m_sent = std::move(view->m_next);
        view->m_next.reset();
        if (!operations.empty())
            batch.patches.push_back({view->m_id, std::move(operations)});
    }
    if (!batch.patches.empty())
        m_page.apply(batch);
}

}
