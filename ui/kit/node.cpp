/*
 * Builds the Node trees that describe a page and ties event handlers to them by name. Setters
 * change a node in place and return it for chaining; those that alter its content call unshare
 * first, so content shared with other trees stays as it was. Attributes and properties are name
 * and value lists in which setIn keeps names unique. Binding an event writes attributes for the
 * page and stores the handler in the node. The factory functions near the end wrap these calls.
 */
#include "ui/kit/node.h"

#include <stdexcept>

namespace kavrel::kit {

// Returns the first match when a name occurs more than once. The view points into this event's
// form, so it must not outlive the event.
std::string_view Event::field(std::string_view name) const {
    for (const auto& [fieldName, fieldValue] : form) {
        if (fieldName == name)
            return fieldValue;
    }
    // A missing field looks the same as a submitted empty one.
    return {};
}

namespace {

const char* eventAttribute(EventKind kind) {
    switch (kind) {
    case EventKind::Click: return "data-on-click";
    case EventKind::Input: return "data-on-input";
    case EventKind::Change: return "data-on-change";
    case EventKind::Submit: return "data-on-submit";
    case EventKind::Drop: return "data-on-drop";
    case EventKind::Visible: return "data-on-visible";
    }
    // Reached only by a value outside the enum.
    return "data-on-click";
}

// Matches names such as "onclick" or "ONLOAD", but not "on" alone. The kit's own "data-on-" names
// start with "d" and do not match.
bool isEventHandlerAttribute(std::string_view name) {
    return name.size() > 2 && (name[0] == 'o' || name[0] == 'O') && (name[1] == 'n' || name[1] == 'N');
}

// A null result means the name is absent, which callers can tell from an empty value. The pointer
// goes stale once the list grows or is destroyed.
const std::string* findIn(const std::vector<Node::Attribute>& list, std::string_view name) {
    for (const auto& entry : list) {
        if (entry.name == name)
            return &entry.value;
    }
    return nullptr;
}

bool isUrlAttribute(std::string_view name) {
    return name == "href" || name == "src" || name == "action" || name == "formaction" || name == "poster";
}

// Addresses come from other users' data (covers, avatars, links); only plain web, mail, phone, relative and
// inline image addresses are kept, so no address can run script when followed.
bool isSafeUrl(std::string_view url) {
    std::size_t start = 0;
    while (start < url.size() && static_cast<unsigned char>(url[start]) <= ' ')
        ++start;
    std::string scheme;
    bool hasScheme = false;
    std::size_t colon = 0;
    for (std::size_t index = start; index < url.size(); ++index) {
        char c = url[index];
        if (c == ':') {
            hasScheme = true;
            colon = index;
            break;
        }
        if (c == '/' || c == '?' || c == '#')
            break;  // a path, query or fragment before any colon: relative
        if (static_cast<unsigned char>(c) <= ' ')
            continue;  // browsers drop tabs and newlines inside a scheme
        scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    if (!hasScheme)
        return true;
    if (scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "tel" || scheme == "kavrel")
        return true;
    if (scheme == "data") {
        // The colon lies inside the address, so this position is at most its length and substr
        // cannot throw. A bare "data:" gives an empty rest and is refused.
        auto rest = url.substr(colon + 1);
        return rest.substr(0, 6) == "image/" && rest.substr(0, 13) != "image/svg+xml";
    }
    return false;
}

// An existing entry keeps its place and only gets the new value, so a name occurs once and setting
// it again does not reorder the list.
void setIn(std::vector<Node::Attribute>& list, std::string name, std::string value) {
    for (auto& entry : list) {
        if (entry.name == name) {
            entry.value = std::move(value);
            return;
        }
    }
    list.push_back({std::move(name), std::move(value)});
}

}

Node Node::element(std::string tag) { return Node(Kind::Element, std::move(tag)); }

Node Node::textNode(std::string text) { return Node(Kind::Text, std::move(text)); }

Node Node::viewSlot(std::string viewId, std::string key) {
    Node slot(Kind::ViewSlot, std::move(viewId));
    slot.m_key = std::move(key);
    return slot;
}

// The content must not be null, since its kind is read here. The node keeps a key of its own, and
// the other getters read through body().
Node Node::shared(std::string key, std::shared_ptr<const Node> content) {
    Node node(content->m_kind, {});
    node.m_key = std::move(key);
    node.m_shared = std::move(content);
    return node;
}

void Node::unshare() {
    if (!m_shared)
        return;
    // Moving the pointer out keeps the content alive during the copy, which overwrites m_shared.
    // The key is saved as well, because the assignment replaces it with the content's key.
    auto content = std::move(m_shared);
    std::string key = std::move(m_key);
    *this = *content;
    m_key = std::move(key);
}

const std::string* Node::attribute(std::string_view name) const { return findIn(body().m_attributes, name); }

const std::string* Node::property(std::string_view name) const { return findIn(body().m_properties, name); }

// No unshare is needed: the key belongs to this node and not to the content it stands for.
Node& Node::key(std::string key) & {
    m_key = std::move(key);
    return *this;
}

Node& Node::attr(std::string name, std::string value) & {
    // Event handlers are bound by name through the kit; markup never carries script.
    if (isEventHandlerAttribute(name))
        throw std::logic_error("inline event handler attribute: " + name);
    // A refused address leaves the attribute in place with an empty value; the call does not fail.
    if (isUrlAttribute(name) && !isSafeUrl(value))
        value.clear();
    unshare();
    setIn(m_attributes, std::move(name), std::move(value));
    return *this;
}

// The empty value makes writeHtml print the bare name. When off, the node is left untouched and
// shared content is not copied.
Node& Node::flag(std::string name, bool on) & {
    if (on)
        attr(std::move(name), "");
    return *this;
}

// Stored apart from the attributes, so attribute("value") does not see it; writeHtml picks the
// markup that suits the control.
Node& Node::value(std::string value) & {
    unshare();
    setIn(m_properties, "value", std::move(value));
    return *this;
}

Node& Node::checked(bool on) & {
    unshare();
    // The off state is stored too, so an unchecked box differs from one whose state was never set.
    setIn(m_properties, "checked", on ? "true" : "false");
    return *this;
}

void Node::bind(EventKind kind, std::string name, std::string itemKey, Handler handler) {
    unshare();
    // The name is copied into the attribute here and moved into the binding only at the end, so
    // the page's markup and the handler list hold the same name.
    setIn(m_attributes, eventAttribute(kind), name);
    if (!itemKey.empty())
        setIn(m_attributes, "data-key", itemKey);
    m_handlers.push_back({kind, std::move(name), std::move(itemKey), std::move(handler)});
}

Node& Node::onClick(std::string name, std::string itemKey, std::function<void()> handler) & {
    bind(EventKind::Click, std::move(name), std::move(itemKey), [handler = std::move(handler)](const Event&) { handler(); });
    return *this;
}

Node& Node::onInput(std::string name, std::string itemKey, std::function<void(const std::string&)> handler) & {
    bind(EventKind::Input, std::move(name), std::move(itemKey),
        [handler = std::move(handler)](const Event& event) { handler(event.value); });
    return *this;
}

Node& Node::onChange(std::string name, std::string itemKey, std::function<void(const std::string&)> handler) & {
    bind(EventKind::Change, std::move(name), std::move(itemKey),
        [handler = std::move(handler)](const Event& event) { handler(event.value); });
    return *this;
}

Node& Node::onSubmit(std::string name, std::function<void(const Event&)> handler) & {
    bind(EventKind::Submit, std::move(name), {}, std::move(handler));
    return *this;
}

// The handler runs only if the event carries a file; a drop without one is ignored.
Node& Node::onDrop(std::string name, std::function<void(const PickedFile&)> handler) & {
    bind(EventKind::Drop, std::move(name), {}, [handler = std::move(handler)](const Event& event) {
        if (event.file)
            handler(*event.file);
    });
    return *this;
}

Node& Node::onVisible(std::string name, std::function<void()> handler) & {
    bind(EventKind::Visible, std::move(name), {}, [handler = std::move(handler)](const Event&) { handler(); });
    return *this;
}

// Keeps the child list as a parser would build it, because diff paths count text nodes. Adding
// "a", "" and "b" leaves a single text "ab"; an extra text node would shift the indices of the
// children after it.
Node& Node::add(Node child) & {
    unshare();
    if (child.isText() && !child.isShared()) {
        if (child.m_name.empty())
            return *this;
        if (!m_children.empty() && m_children.back().isText()) {
            // The last text may stand for shared content, so it becomes an own copy before it is
            // extended. Otherwise the new text would land in a name that body() does not read.
            m_children.back().unshare();
            m_children.back().m_name += child.m_name;
            return *this;
        }
    }
    m_children.push_back(std::move(child));
    return *this;
}

Node& Node::add(std::optional<Node> child) & {
    if (child)
        add(std::move(*child));
    return *this;
}

Node& Node::add(std::vector<Node> children) & {
    unshare();
    // Reserving an exact size for each further batch could force a reallocation every time, so
    // only the first batch reserves. Merged or dropped texts may leave some of the room unused.
    if (m_children.empty())
        m_children.reserve(children.size());
    for (auto& child : children)
        add(std::move(child));
    return *this;
}

Node& Node::text(std::string text) & { return add(textNode(std::move(text))); }

// Counts the node itself, so a list item holding one text gives 2. Shared content is counted in
// full, as if it were copied.
std::size_t Node::size() const {
    std::size_t count = 1;
    for (const auto& child : children())
        count += child.size();
    return count;
}

Node el(std::string tag) { return Node::element(std::move(tag)); }
Node text(std::string text) { return Node::textNode(std::move(text)); }
Node div() { return el("div"); }
Node span() { return el("span"); }
Node p() { return el("p"); }
Node h1() { return el("h1"); }
Node h2() { return el("h2"); }
Node h3() { return el("h3"); }
// Inside a form, a button without a type submits it; the explicit type prevents that.
Node button() { return el("button").attr("type", "button"); }
Node input(std::string type) { return el("input").attr("type", std::move(type)); }
Node textarea() { return el("textarea"); }
Node select() { return el("select"); }
// Here the value is a plain attribute naming the choice, unlike the live value that value() stores
// for a control.
Node option(std::string value, std::string label) { return el("option").attr("value", std::move(value)).text(std::move(label)); }
Node label() { return el("label"); }
Node form() { return el("form"); }
Node img(std::string src, std::string alt) { return el("img").attr("src", std::move(src)).attr("alt", std::move(alt)); }
Node a(std::string href) { return el("a").attr("href", std::move(href)); }
Node ul() { return el("ul"); }
Node li() { return el("li"); }

// Skipping empty names avoids stray spaces: "card", "" and "selected" give "card selected", and
// only empty names give an empty string.
std::string classes(std::initializer_list<std::string_view> names) {
    std::string joined;
    for (auto name : names) {
        if (name.empty())
            continue;
        if (!joined.empty())
            joined += ' ';
        joined += name;
    }
    return joined;
}

}
