#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/kit/html.h"

namespace kavrel::kit {

class Node;

// One small change to the page's DOM. Paths are child indices (counting text nodes) from the root element
// of the view the operation belongs to; operations of one view apply in order, each on the DOM as the ones
// before it left it.
struct Operation {
    enum class Type : std::uint8_t {
        SetText,          // path: text node; value: the text
        SetAttribute,     // path: element; name, value
        RemoveAttribute,  // path: element; name
        SetProperty,      // path: element; name ("value" or "checked"), value
        Insert,           // path: parent; index: the child to insert before (child count: append); value: HTML
        Remove,           // path: node
        Move,             // path: parent; index: the child to move; before: the child to move it before
        Replace,          // path: node; value: HTML
    };

    Type type;
    std::vector<std::uint32_t> path;
    std::uint32_t index = 0;
    std::uint32_t before = 0;
    std::string name;
    std::string value;

    bool operator==(const Operation&) const = default;
};

// Appends to `out` the operations that turn the DOM of `previous` into that of `next`.
// `viewId` is written on the root element when the root itself has to be replaced.
void diffTrees(const Node& previous, const Node& next, std::vector<Operation>& out, const SlotWriter& slots,
    const std::string& viewId);

}
