#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kavrel::kit {

class Node;

void appendEscapedText(std::string& out, std::string_view text);
void appendEscapedAttribute(std::string& out, std::string_view value);

// Writes the place of a child view: the view's own tree with its id on the root element.
using SlotWriter = std::function<void(const Node& slot, std::string& out)>;

// Serialises `node` as HTML. `viewId`, when not empty, is written as data-view on the root element, which
// marks the element as the root of that view for the page. View slots go through `slots`; without one they are
// written as empty placeholders.
void writeHtml(const Node& node, std::string& out, const SlotWriter& slots = {}, std::string_view viewId = {});
std::string toHtml(const Node& node, const SlotWriter& slots = {});

bool isVoidElement(std::string_view tag);

}
