/*
 * Builds a tree of nodes from markup, edits it through operations addressed by child-index paths,
 * and writes it out in one comparable form. Markup for Insert and Replace goes through the same
 * parser as a whole document, so patched and freshly parsed nodes have the same shape. DomPage
 * takes a batch patch by patch: findView picks the root by view id, resolve walks each path from
 * there, and the edit is made in place. Adjacent texts are merged only after a whole operation
 * list has run, because merging earlier would shift the child indexes that later operations count
 * by.
 */
#include "ui/kit/test_dom.h"

#include <algorithm>

#include "ui/kit/html.h"

namespace kavrel::kit {

// Null means the attribute is absent; an attribute without a value gives a pointer to an empty
// string. The pointer leads into the node's own list, so a later attribute change can leave it
// dangling.
const std::string* DomNode::attribute(std::string_view attributeName) const {
    for (const auto& [key, value] : attributes) {
        if (key == attributeName)
            return &value;
    }
    return nullptr;
}

// Overwriting in place keeps a name from getting a second entry. A new name goes to the end, and
// that order does not show in the output because writeCanonical sorts.
void DomNode::setAttribute(const std::string& attributeName, const std::string& value) {
    for (auto& [key, existing] : attributes) {
        if (key == attributeName) {
            existing = value;
            return;
        }
    }
    attributes.emplace_back(attributeName, value);
}

void DomNode::removeAttribute(std::string_view attributeName) {
    std::erase_if(attributes, [&](const auto& entry) { return entry.first == attributeName; });
}

namespace {

// Decodes in one pass and does not read its own output again, so "&amp;lt;" becomes "&lt;" and
// stops there. An entity it does not know is copied unchanged, with its '&' and ';'.
std::string decodeEntities(std::string_view text) {
    std::string out;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] != '&') {
            out += text[index];
            continue;
        }
        auto end = text.find(';', index);
        auto entity = text.substr(index + 1, end - index - 1);
        if (entity == "amp") out += '&';
        else if (entity == "lt") out += '<';
        else if (entity == "gt") out += '>';
        else if (entity == "quot") out += '"';
        else if (entity == "#39") out += '\'';
        else out += std::string(text.substr(index, end - index + 1));
        index = end;
    }
    return out;
}

// A recursive reader around one shared cursor: nodes() reads siblings and hands each '<' to
// element(), which calls nodes() again for its content; both leave m_at just past what they
// consumed. It expects double-quoted values and a single space before each attribute. Text is
// copied into the nodes, so the source needs to live only as long as the parser.
class Parser {
public:
    explicit Parser(std::string_view html) : m_html(html) { }

    std::vector<std::unique_ptr<DomNode>> nodes(std::string_view closingTag) {
        std::vector<std::unique_ptr<DomNode>> result;
        while (m_at < m_html.size()) {
            // A closing tag ends this level only when it names the element being read; any other
            // is skipped and reading goes on at the same level.
            if (m_html.compare(m_at, 2, "</") == 0) {
                auto end = m_html.find('>', m_at);
                auto tag = m_html.substr(m_at + 2, end - m_at - 2);
                m_at = end + 1;
                if (tag == closingTag)
                    return result;
                continue;
            }
            if (m_html[m_at] == '<') {
                result.push_back(element());
                continue;
            }
            auto end = m_html.find('<', m_at);
            if (end == std::string_view::npos)
                end = m_html.size();
            auto node = std::make_unique<DomNode>();
            node->isText = true;
            node->name = decodeEntities(m_html.substr(m_at, end - m_at));
            m_at = end;
            // A text runs up to the next '<', so two can meet here only when a closing tag between
            // them was skipped. They become one node, as in a tree that normalise has handled.
            if (!result.empty() && result.back()->isText)
                result.back()->name += node->name;
            else
                result.push_back(std::move(node));
        }
        return result;
    }

private:
    std::unique_ptr<DomNode> element() {
        auto node = std::make_unique<DomNode>();
        ++m_at;
        while (m_html[m_at] != ' ' && m_html[m_at] != '>')
            node->name += m_html[m_at++];
        while (m_html[m_at] == ' ') {
            ++m_at;
            std::string attributeName;
            while (m_html[m_at] != '=' && m_html[m_at] != ' ' && m_html[m_at] != '>')
                attributeName += m_html[m_at++];
            std::string value;
            // An attribute with no '=' keeps an empty value, the same form SetProperty gives to
            // "checked".
            if (m_html[m_at] == '=') {
                m_at += 2;  // ="
                auto end = m_html.find('"', m_at);
                value = decodeEntities(m_html.substr(m_at, end - m_at));
                m_at = end + 1;
            }
            node->attributes.emplace_back(std::move(attributeName), std::move(value));
        }
        ++m_at;  // >
        // Void elements have no closing tag; reading content for one would swallow its following
        // siblings as children.
        if (!isVoidElement(node->name))
            node->children = nodes(node->name);
        return node;
    }

    std::string_view m_html;
    std::size_t m_at = 0;
};

void writeCanonical(const DomNode& node, std::string& out) {
    if (node.isText) {
        appendEscapedText(out, node.name);
        return;
    }
    out += '<' + node.name;
    // Sorts a copy, so writing leaves the node's own attribute order alone.
    auto attributes = node.attributes;
    std::sort(attributes.begin(), attributes.end());
    for (const auto& [key, value] : attributes) {
        out += ' ' + key + "=\"";
        appendEscapedAttribute(out, value);
        out += '"';
    }
    out += '>';
    for (const auto& child : node.children)
        writeCanonical(*child, out);
    // Void elements get a closing tag here too. Both sides of a comparison are written this way,
    // and the parser skips such a tag when it reads the output back.
    out += "</" + node.name + '>';
}

// Adjacent texts merge in a real DOM's serialisation; keep the model comparable.
void normalise(DomNode& node) {
    auto& children = node.children;
    // The index stays put after a merge so that a whole run collapses: "a", "b", "c" becomes "ab",
    // "c" and then "abc". Writing the bound as index + 1 avoids unsigned wrap-around when there
    // are no children.
    for (std::size_t index = 0; index + 1 < children.size();) {
        if (children[index]->isText && children[index + 1]->isText) {
            children[index]->name += children[index + 1]->name;
            children.erase(children.begin() + static_cast<std::ptrdiff_t>(index) + 1);
        } else {
            ++index;
        }
    }
    for (auto& child : children) {
        if (!child->isText)
            normalise(*child);
    }
}

// Each path entry is a child index, so {1, 0} is the first child of the root's second child, and
// an empty path is the root itself. A text has no children to descend into, so a path through one
// gives null.
DomNode* resolve(DomNode& root, const std::vector<std::uint32_t>& path) {
    DomNode* node = &root;
    for (auto index : path) {
        if (node->isText || index >= node->children.size())
            return nullptr;
        node = node->children[index].get();
    }
    return node;
}

}

std::vector<std::unique_ptr<DomNode>> parseFragment(std::string_view html) {
    Parser parser(html);
    return parser.nodes({});
}

std::string canonicalHtml(const DomNode& node) {
    std::string out;
    writeCanonical(node, out);
    return out;
}

std::string canonicalHtml(std::string_view html) {
    std::string out;
    for (const auto& node : parseFragment(html))
        writeCanonical(*node, out);
    return out;
}

// Each path is resolved against the tree as the operations before it left it, so their order
// matters. On failure the earlier edits stay in place and the final merge is skipped.
bool applyOperations(DomNode& root, const std::vector<Operation>& operations) {
    for (const auto& operation : operations) {
        DomNode* node = resolve(root, operation.path);
        if (!node)
            return false;
        switch (operation.type) {
        case Operation::Type::SetText:
            if (!node->isText)
                return false;
            node->name = operation.value;
            break;
        case Operation::Type::SetAttribute:
            node->setAttribute(operation.name, operation.value);
            break;
        case Operation::Type::RemoveAttribute:
            node->removeAttribute(operation.name);
            break;
        case Operation::Type::SetProperty:
            // The model keeps properties where fresh markup carries them.
            if (node->name == "textarea") {
                // A textarea's value lives as its text child. An empty value leaves no child at
                // all, because the parser makes no text node for an empty element.
                node->children.clear();
                if (!operation.value.empty()) {
                    auto text = std::make_unique<DomNode>();
                    text->isText = true;
                    text->name = operation.value;
                    node->children.push_back(std::move(text));
                }
            } else if (node->name == "select") {
                node->setAttribute("data-value", operation.value);
            } else if (operation.name == "checked") {
                if (operation.value == "true")
                    node->setAttribute("checked", "");
                else
                    node->removeAttribute("checked");
            } else {
                node->setAttribute(operation.name, operation.value);
            }
            break;
        case Operation::Type::Insert: {
            if (node->isText || operation.index > node->children.size())
                return false;
            auto inserted = parseFragment(operation.value);
            // Insert returns the position of the new child, and stepping past it keeps the
            // fragment in order: a and b put at index 1 of X, Y give X, a, b, Y.
            auto at = node->children.begin() + operation.index;
            for (auto& child : inserted)
                at = node->children.insert(at, std::move(child)) + 1;
            break;
        }
        case Operation::Type::Remove: {
            if (operation.path.empty())
                return false;
            auto parentPath = operation.path;
            parentPath.pop_back();
            // The full path was resolved above, so the parent exists and the last index is within
            // its children.
            DomNode* parent = resolve(root, parentPath);
            parent->children.erase(parent->children.begin() + operation.path.back());
            break;
        }
        case Operation::Type::Move: {
            auto& children = node->children;
            if (operation.index >= children.size() || operation.before > children.size())
                return false;
            auto moving = std::move(children[operation.index]);
            // Both positions count in the list as it was before the removal, and `before` equal to
            // the size means the end. The anchor is held by address because the erase shifts later
            // siblings: moving 0 before 2 in A, B, C finds C at index 1 afterwards and gives B, A,
            // C.
            DomNode* anchor = operation.before < children.size() ? children[operation.before].get() : nullptr;
            children.erase(children.begin() + operation.index);
            auto at = anchor ? std::find_if(children.begin(), children.end(),
                                   [&](const auto& child) { return child.get() == anchor; })
                             : children.end();
            children.insert(at, std::move(moving));
            break;
        }
        case Operation::Type::Replace: {
            // Exactly one node must come out, since it is moved into the existing DomNode. The
            // parent's slot and a pointer to the root therefore stay valid, even when the root
            // itself is replaced.
            auto replacement = parseFragment(operation.value);
            if (replacement.size() != 1)
                return false;
            *node = std::move(*replacement.front());
            break;
        }
        }
    }
    // Inserts and removals can leave texts side by side that fresh markup would give as one.
    normalise(root);
    return true;
}

DomPage::DomPage() { m_mount.name = "main"; }

// Searches depth first and returns the first element whose data-view matches; an empty id stands
// for the mount point.
DomNode* DomPage::findView(DomNode& node, std::string_view viewId) {
    if (viewId.empty())
        return &m_mount;
    if (const std::string* id = node.attribute("data-view"); id && *id == viewId)
        return &node;
    for (auto& child : node.children) {
        if (child->isText)
            continue;
        if (DomNode* found = findView(*child, viewId))
            return found;
    }
    return nullptr;
}

// The view is looked up anew for each patch, so a patch can target a view that an earlier one
// inserted. Operations are counted before they are tried, and a failure does not stop the
// remaining patches; `consistent` is not set back to true here.
void DomPage::apply(const Batch& batch) {
    for (const auto& patch : batch.patches) {
        operationCount += patch.operations.size();
        DomNode* root = findView(m_mount, patch.viewId);
        if (!root || !applyOperations(*root, patch.operations))
            consistent = false;
    }
}

std::string DomPage::html() const {
    std::string out;
    for (const auto& child : m_mount.children)
        out += canonicalHtml(*child);
    return out;
}

}
