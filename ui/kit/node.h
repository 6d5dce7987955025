#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kavrel::kit {

// A file the page read for the program: picked in a dialog or dropped on an element.
struct PickedFile {
    std::string name;
    std::string type;
    std::string bytes;
};

// What the page reports with an event. `value` is the element's value (input, change), "true"/"false"
// for a checkbox; `form` holds a submitted form's named fields in document order.
struct Event {
    std::string value;
    std::vector<std::pair<std::string, std::string>> form;
    std::optional<PickedFile> file;

    // The submitted field's value, or "" when the form has no such field.
    std::string_view field(std::string_view name) const;
};

enum class EventKind : std::uint8_t { Click, Input, Change, Submit, Drop, Visible };

using Handler = std::function<void(const Event&)>;

struct HandlerBinding {
    EventKind kind;
    std::string name;
    std::string key;
    Handler handler;
};

// One node of a rendered tree: an element, a text, or the place of a child view.
//
// Trees are built with the small functions below and the chained setters of Node:
//     div().cls("card").key(id).onClick("open", id, [this, id] { select(id); })
//         .add(h3().text(title))
//         .add(span().cls("muted").text(note));
// The setters work on temporaries (returning the node) and on named nodes (changing it in place):
//     auto page = div().id("search");
//     if (error)
//         page.add(errorLine("search-error", *error));
// Every text and attribute value is escaped when the tree is serialised; there is no way to put raw markup
// into a tree. Adjacent texts are merged and empty texts dropped, so the tree matches the DOM node for node.
//
// A node may share its content with other trees (View::memo): such a node reads exactly like the content it
// stands for, is copied by reference, and is copied for real only when it is changed.
class Node {
public:
    enum class Kind : std::uint8_t { Element, Text, ViewSlot };

    struct Attribute {
        std::string name;
        std::string value;
    };

    static Node element(std::string tag);
    static Node textNode(std::string text);
    static Node viewSlot(std::string viewId, std::string key);
    // A node standing for `content`, keyed `key` among its siblings.
    static Node shared(std::string key, std::shared_ptr<const Node> content);

    Node(Node&&) noexcept = default;
    Node& operator=(Node&&) noexcept = default;
    Node(const Node&) = default;
    Node& operator=(const Node&) = default;

    Kind kind() const { return body().m_kind; }
    bool isElement() const { return kind() == Kind::Element; }
    bool isText() const { return kind() == Kind::Text; }
    bool isViewSlot() const { return kind() == Kind::ViewSlot; }
    // Whether this node stands for shared content, and whether two nodes stand for the very same content (which
    // then cannot differ).
    bool isShared() const { return m_shared != nullptr; }
    bool sharesContentWith(const Node& other) const { return m_shared && m_shared == other.m_shared; }

    // Element: the tag. Text: the text. View slot: the child view's id.
    const std::string& tag() const { return body().m_name; }
    const std::string& text() const { return body().m_name; }
    const std::string& viewId() const { return body().m_name; }

    const std::string& nodeKey() const { return m_key; }
    const std::vector<Attribute>& attributes() const { return body().m_attributes; }
    const std::vector<Attribute>& properties() const { return body().m_properties; }
    const std::vector<Node>& children() const { return body().m_children; }
    const std::vector<HandlerBinding>& handlers() const { return body().m_handlers; }
    const std::string* attribute(std::string_view name) const;
    const std::string* property(std::string_view name) const;

    // Identity among siblings: children with the same key are the same child across renders.
    Node& key(std::string key) &;
    Node key(std::string key) && { return std::move(this->key(std::move(key))); }

    Node& attr(std::string name, std::string value) &;
    Node attr(std::string name, std::string value) && { return std::move(attr(std::move(name), std::move(value))); }
    // A boolean attribute such as "disabled": present when `on`, absent otherwise.
    Node& flag(std::string name, bool on = true) &;
    Node flag(std::string name, bool on = true) && { return std::move(flag(std::move(name), on)); }
    Node& id(std::string value) & { return attr("id", std::move(value)); }
    Node id(std::string value) && { return std::move(id(std::move(value))); }
    Node& cls(std::string value) & { return attr("class", std::move(value)); }
    Node cls(std::string value) && { return std::move(cls(std::move(value))); }
    Node& style(std::string value) & { return attr("style", std::move(value)); }
    Node style(std::string value) && { return std::move(style(std::move(value))); }
    Node& test(std::string value) & { return attr("data-test", std::move(value)); }  // data-test
    Node test(std::string value) && { return std::move(test(std::move(value))); }

    // The live value of a form control (input, textarea, select) and a checkbox's state. These are set as
    // properties, so a value the user is typing is never replaced by a patch that predates the keystroke.
    Node& value(std::string value) &;
    Node value(std::string value) && { return std::move(this->value(std::move(value))); }
    Node& checked(bool on) &;
    Node checked(bool on) && { return std::move(checked(on)); }

    Node& onClick(std::string name, std::function<void()> handler) & {
        return onClick(std::move(name), {}, std::move(handler));
    }
    Node onClick(std::string name, std::function<void()> handler) && {
        return std::move(onClick(std::move(name), std::move(handler)));
    }
    Node& onClick(std::string name, std::string itemKey, std::function<void()> handler) &;
    Node onClick(std::string name, std::string itemKey, std::function<void()> handler) && {
        return std::move(onClick(std::move(name), std::move(itemKey), std::move(handler)));
    }
    Node& onInput(std::string name, std::function<void(const std::string&)> handler) & {
        return onInput(std::move(name), {}, std::move(handler));
    }
    Node onInput(std::string name, std::function<void(const std::string&)> handler) && {
        return std::move(onInput(std::move(name), std::move(handler)));
    }
    Node& onInput(std::string name, std::string itemKey, std::function<void(const std::string&)> handler) &;
    Node onInput(std::string name, std::string itemKey, std::function<void(const std::string&)> handler) && {
        return std::move(onInput(std::move(name), std::move(itemKey), std::move(handler)));
    }
    Node& onChange(std::string name, std::function<void(const std::string&)> handler) & {
        return onChange(std::move(name), {}, std::move(handler));
    }
    Node onChange(std::string name, std::function<void(const std::string&)> handler) && {
        return std::move(onChange(std::move(name), std::move(handler)));
    }
    Node& onChange(std::string name, std::string itemKey, std::function<void(const std::string&)> handler) &;
    Node onChange(std::string name, std::string itemKey, std::function<void(const std::string&)> handler) && {
        return std::move(onChange(std::move(name), std::move(itemKey), std::move(handler)));
    }
    Node& onSubmit(std::string name, std::function<void(const Event&)> handler) &;
    Node onSubmit(std::string name, std::function<void(const Event&)> handler) && {
        return std::move(onSubmit(std::move(name), std::move(handler)));
    }
    Node& onDrop(std::string name, std::function<void(const PickedFile&)> handler) &;
    Node onDrop(std::string name, std::function<void(const PickedFile&)> handler) && {
        return std::move(onDrop(std::move(name), std::move(handler)));
    }

    // The element came within a screen of the visible part of the page (reported once per element): for
    // drawing more of a long list as the user scrolls towards its end.
    Node& onVisible(std::string name, std::function<void()> handler) &;
    Node onVisible(std::string name, std::function<void()> handler) && {
        return std::move(onVisible(std::move(name), std::move(handler)));
    }

    Node& add(Node child) &;
    Node add(Node child) && { return std::move(add(std::move(child))); }
    // Nothing when the optional is empty.
    Node& add(std::optional<Node> child) &;
    Node add(std::optional<Node> child) && { return std::move(add(std::move(child))); }
    Node& add(std::vector<Node> children) &;
    Node add(std::vector<Node> children) && { return std::move(add(std::move(children))); }
    Node& text(std::string text) &;
    Node text(std::string text) && { return std::move(this->text(std::move(text))); }

    // Number of nodes in this subtree (for the diff's replace-or-patch choice).
    std::size_t size() const;

private:
    friend class Runtime;  // notes in the tree it sent what the user entered into a control

    Node(Kind kind, std::string name) : m_kind(kind), m_name(std::move(name)) { }
    const Node& body() const { return m_shared ? *m_shared : *this; }
    // Turns a node standing for shared content into an own copy of it, before it is changed.
    void unshare();
    void bind(EventKind kind, std::string name, std::string itemKey, Handler handler);

    Kind m_kind;
    std::string m_name;
    std::string m_key;
    std::vector<Attribute> m_attributes;
    std::vector<Attribute> m_properties;
    std::vector<Node> m_children;
    std::vector<HandlerBinding> m_handlers;
    std::shared_ptr<const Node> m_shared;
};

Node el(std::string tag);
Node text(std::string text);

Node div();
Node span();
Node p();
Node h1();
Node h2();
Node h3();
Node button();
Node input(std::string type);
Node textarea();
Node select();
Node option(std::string value, std::string label);
Node label();
Node form();
Node img(std::string src, std::string alt);
Node a(std::string href);
Node ul();
Node li();

// One node per item, built by `build(item)`, in the items' order: div().add(each(titles, renderCard)).
template <class Items, class Build>
std::vector<Node> each(const Items& items, Build&& build) {
    std::vector<Node> nodes;
    if constexpr (requires { items.size(); })
        nodes.reserve(items.size());
    for (const auto& item : items)
        nodes.push_back(build(item));
    return nodes;
}

// Joins conditional class names: classes({"card", selected ? "selected" : ""}).
std::string classes(std::initializer_list<std::string_view> names);

}
