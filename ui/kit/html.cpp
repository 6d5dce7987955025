/*
 * Turns a Node tree into HTML, appending to one string while walking down the tree. writeHtml
 * calls itself for the children and sends texts and attribute values through the escaping
 * functions. Child views are left to the slot writer when there is one. The live value of a
 * control, kept as a property on the node, becomes markup here.
 */
#include "ui/kit/html.h"

#include "ui/kit/node.h"

namespace kavrel::kit {

// Quotes stay as they are, since they have no special meaning between tags. A NUL becomes U+FFFD
// in UTF-8, because HTML parsers do not keep NUL in text.
void appendEscapedText(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\0': out += "\xEF\xBF\xBD"; break;
        default: out += c;
        }
    }
}

// Quotes are escaped as well, because a raw one could end the quoted value early: a"b becomes
// a&quot;b.
void appendEscapedAttribute(std::string& out, std::string_view value) {
    for (char c : value) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\0': out += "\xEF\xBF\xBD"; break;
        default: out += c;
        }
    }
}

bool isVoidElement(std::string_view tag) {
    return tag == "input" || tag == "img" || tag == "br" || tag == "hr" || tag == "meta" || tag == "link"
        || tag == "source" || tag == "col" || tag == "wbr" || tag == "area";
}

namespace {

void writeAttribute(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    // To an HTML parser a bare name equals an empty value, so flags and empty strings share this
    // form.
    if (value.empty())
        return;
    out += "=\"";
    appendEscapedAttribute(out, value);
    out += '"';
}

}

void writeHtml(const Node& node, std::string& out, const SlotWriter& slots, std::string_view viewId) {
    if (node.isText()) {
        appendEscapedText(out, node.text());
        return;
    }
    if (node.isViewSlot()) {
        if (slots) {
            slots(node, out);
        } else {
            out += "<div data-view=\"";
            appendEscapedAttribute(out, node.viewId());
            out += "\"></div>";
        }
        return;
    }
    const auto& tag = node.tag();
    out += '<';
    out += tag;
    if (!viewId.empty())
        writeAttribute(out, "data-view", viewId);
    for (const auto& attribute : node.attributes())
        writeAttribute(out, attribute.name, attribute.value);

    // A fresh control takes its live value from the markup: input via attributes, select via data-value
    // (the page selects the option after inserting), textarea via its content.
    const std::string* value = node.property("value");
    const std::string* checked = node.property("checked");
    if (tag == "input") {
        if (value)
            writeAttribute(out, "value", *value);
        // The mere presence of "checked" ticks the box, so "false" must write nothing.
        if (checked && *checked == "true")
            writeAttribute(out, "checked", "");
    } else if (tag == "select" && value) {
        out += " data-value=\"";
        appendEscapedAttribute(out, *value);
        out += '"';
    }
    out += '>';
    if (isVoidElement(tag))
        return;
    // A textarea with a value set takes its content from that value, and its children are not
    // written.
    if (tag == "textarea" && value) {
        // A leading newline in a textarea's content is swallowed by the parser.
        if (!value->empty() && value->front() == '\n')
            out += '\n';
        appendEscapedText(out, *value);
    } else {
        // The empty view id keeps data-view off the children, so that it marks only the root.
        for (const auto& child : node.children())
            writeHtml(child, out, slots, {});
    }
    out += "</";
    out += tag;
    out += '>';
}

std::string toHtml(const Node& node, const SlotWriter& slots) {
    std::string out;
    writeHtml(node, out, slots, {});
    return out;
}

}
