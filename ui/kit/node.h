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

enum class EventKind : std::uint8_t { Click, Input, Change, Submit, Drop };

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
// Every text and attribute value is escaped when the tree is serialised; there is no way to put raw markup
// into a tree. Adjacent texts are merged and empty texts dropped, so the tree matches the DOM node for node.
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

    Node(Node&&) noexcept = default;
    Node& operator=(Node&&) noexcept = default;
    Node(const Node&) = default;
    Node& operator=(const Node&) = default;

    Kind kind() const { return m_kind; }
    bool isElement() const { return m_kind == Kind::Element; }
    bool isText() const { return m_kind == Kind::Text; }
    bool isViewSlot() const { return m_kind == Kind::ViewSlot; }

    // Element: the tag. Text: the text. View slot: the child view's id.
    const std::string& tag() const { return m_name; }
    const std::string& text() const { return m_name; }
    const std::string& viewId() const { return m_name; }

    const std::string& nodeKey() const { return m_key; }
    const std::vector<Attribute>& attributes() const { return m_attributes; }
    const std::vector<Attribute>& properties() const { return m_properties; }
    const std::vector<Node>& children() const { return m_children; }
    const std::vector<HandlerBinding>& handlers() const { return m_handlers; }
    const std::string* attribute(std::string_view name) const;
    const std::string* property(std::string_view name) const;

    // Identity among siblings: children with the same key are the same child across renders.
    Node key(std::string key) &&;

    Node attr(std::string name, std::string value) &&;
    // A boolean attribute such as "disabled": present when `on`, absent otherwise.
    Node flag(std::string name, bool on = true) &&;
    Node id(std::string value) &&;
    Node cls(std::string value) &&;
    Node style(std::string value) &&;
    Node test(std::string value) &&;  // data-test

    // The live value of a form control (input, textarea, select) and a checkbox's state. These are set as
    // properties, so a value the user is typing is never replaced by a patch that predates the keystroke.
    Node value(std::string value) &&;
    Node checked(bool on) &&;

    Node onClick(std::string name, std::function<void()> handler) &&;
    Node onClick(std::string name, std::string itemKey, std::function<void()> handler) &&;
    Node onInput(std::string name, std::function<void(const std::string&)> handler) &&;
    Node onInput(std::string name, std::string itemKey, std::function<void(const std::string&)> handler) &&;
    Node onChange(std::string name, std::function<void(const std::string&)> handler) &&;
    Node onChange(std::string name, std::string itemKey, std::function<void(const std::string&)> handler) &&;
    Node onSubmit(std::string name, std::function<void(const Event&)> handler) &&;
    Node onDrop(std::string name, std::function<void(const PickedFile&)> handler) &&;

    Node add(Node child) &&;
    Node add(std::optional<Node> child) &&;
    Node add(std::vector<Node> children) &&;
    Node text(std::string text) &&;

    // Lvalue forms for trees built step by step.
    Node& append(Node child);
    Node& appendText(std::string text);
    Node& setAttribute(std::string name, std::string value);

    // Number of nodes in this subtree (for the diff's replace-or-patch choice).
    std::size_t size() const;

private:
    friend class Runtime;  // notes in the tree it sent what the user entered into a control

    Node(Kind kind, std::string name) : m_kind(kind), m_name(std::move(name)) { }
    void bind(EventKind kind, std::string name, std::string itemKey, Handler handler);

    Kind m_kind;
    std::string m_name;
    std::string m_key;
    std::vector<Attribute> m_attributes;
    std::vector<Attribute> m_properties;
    std::vector<Node> m_children;
    std::vector<HandlerBinding> m_handlers;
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

// Joins conditional class names: classes({"card", selected ? "selected" : ""}).
std::string classes(std::initializer_list<std::string_view> names);

}
