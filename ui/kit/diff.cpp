/*
 * Compares two renders of a view and appends the operations that turn the first into the second.
 * Differ walks both trees together: node() decides between skipping, replacing and descending,
 * element() compares attributes and properties, and children() matches siblings by identity before
 * child() recurses. m_path holds the position of the node being compared. The operations must be
 * applied in order, because each position assumes that the earlier ones have already been carried
 * out.
 */
#include "ui/kit/diff.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "ui/kit/node.h"

namespace kavrel::kit {

namespace {

// Where most of a list item changed, one replacement is cheaper than many small operations.
constexpr std::size_t kReplaceMinimumOperations = 8;

// Replacing an element in a browser discards the typed text, focus and selection of the controls
// inside it, so node() asks this before it trades small operations for a replacement. The search
// covers the whole subtree.
bool hasFormControls(const Node& node) {
    if (!node.isElement())
        return false;
    const auto& tag = node.tag();
    if (tag == "input" || tag == "textarea" || tag == "select")
        return true;
    return std::any_of(node.children().begin(), node.children().end(), hasFormControls);
}

// Identities of siblings: the key when there is one, otherwise the position among the unkeyed siblings.
// A repeated key keeps its first child's identity; the repeats are told apart by their count.
std::vector<std::string> identities(const std::vector<Node>& children) {
    // Keys a, none, a, none give "ka", "u0", "ka\x01" "1" and "u1". The prefixes keep a child
    // keyed "0" apart from the first unkeyed one.
    std::vector<std::string> ids;
    ids.reserve(children.size());
    std::unordered_map<std::string, int> seen;
    std::size_t unkeyed = 0;
    for (const auto& child : children) {
        std::string id;
        if (child.nodeKey().empty()) {
            id = "u" + std::to_string(unkeyed++);
        } else {
            id = "k" + child.nodeKey();
            int count = seen[id]++;
            if (count > 0)
                id += "\x01" + std::to_string(count);
        }
        ids.push_back(std::move(id));
    }
    return ids;
}

// Unkeyed children compare as equal empty keys, so a list without keys passes whenever its length
// is unchanged, even if the nodes differ in kind; node() deals with that.
bool sameKeysInOrder(const std::vector<Node>& previous, const std::vector<Node>& next) {
    if (previous.size() != next.size())
        return false;
    for (std::size_t index = 0; index < next.size(); ++index) {
        if (previous[index].nodeKey() != next[index].nodeKey())
            return false;
    }
    return true;
}

// Indices (into `sequence`) of one longest strictly increasing subsequence.
std::vector<std::size_t> longestIncreasing(const std::vector<std::size_t>& sequence) {
    std::vector<std::size_t> tails;  // index into sequence of the smallest tail of each length
    std::vector<std::size_t> previous(sequence.size(), SIZE_MAX);
    for (std::size_t index = 0; index < sequence.size(); ++index) {
        auto position = std::lower_bound(tails.begin(), tails.end(), sequence[index],
            [&](std::size_t tailIndex, std::size_t value) { return sequence[tailIndex] < value; });
        // The predecessor must be read before tails grows, because push_back may invalidate
        // `position`.
        if (position != tails.begin())
            previous[index] = *(position - 1);
        if (position == tails.end())
            tails.push_back(index);
        else
            *position = index;
    }
    std::vector<std::size_t> result(tails.size());
    std::size_t at = tails.empty() ? SIZE_MAX : tails.back();
    // Walks the predecessor links back from the last tail and fills the result from its end. An
    // empty sequence skips the loop, so SIZE_MAX is never used as an index.
    for (std::size_t fill = tails.size(); fill > 0; --fill) {
        result[fill - 1] = at;
        at = previous[at];
    }
    return result;
}

class Differ {
public:
    Differ(std::vector<Operation>& out, const SlotWriter& slots, const std::string& viewId)
        : m_out(out), m_slots(slots), m_viewId(viewId) { }

    // Appends what turns `previous` into `next` at m_path. A different kind, tag or slotted view
    // is replaced whole, since no smaller operation can change those. For the same slotted view
    // nothing is emitted, as the slot's content is not compared here.
    void node(const Node& previous, const Node& next, bool isListItem) {
        if (previous.sharesContentWith(next))
            return;  // a memoised part whose inputs did not change
        if (previous.kind() != next.kind()) {
            replace(next);
            return;
        }
        switch (next.kind()) {
        case Node::Kind::Text:
            if (previous.text() != next.text())
                emit(Operation::Type::SetText, {}, next.text());
            return;
        case Node::Kind::ViewSlot:
            if (previous.viewId() != next.viewId())
                replace(next);
            return;
        case Node::Kind::Element:
            break;
        }
        if (previous.tag() != next.tag()) {
            replace(next);
            return;
        }
        // Only a keyed child below the root is weighed against a replacement; the rest keep their
        // detailed operations.
        if (!isListItem || m_path.empty()) {
            element(previous, next);
            return;
        }
        // The mark allows the detailed operations to be taken back. With 9 of them and a
        // next.size() of 16, 18 > 16 and one replacement takes their place; at size 20 they stay.
        // Nested items were weighed first, so an inner replacement counts as one operation here.
        std::size_t mark = m_out.size();
        element(previous, next);
        std::size_t added = m_out.size() - mark;
        if (added >= kReplaceMinimumOperations && added * 2 > next.size() && !hasFormControls(next)) {
            m_out.resize(mark);
            replace(next);
        }
    }

private:
    void element(const Node& previous, const Node& next) {
        const auto& oldAttributes = previous.attributes();
        const auto& newAttributes = next.attributes();
        // While this holds, old and new attributes are compared by position, and the equal sizes
        // keep that index in range. The first differing name switches the rest to lookup by name.
        // If it survives the loop, both have the same names and the search for removed ones is
        // skipped.
        bool sameNames = oldAttributes.size() == newAttributes.size();
        for (std::size_t index = 0; index < newAttributes.size(); ++index) {
            const auto& attribute = newAttributes[index];
            // Renders of one element usually set the same attributes in the same order.
            const std::string* old = sameNames && oldAttributes[index].name == attribute.name
                ? &oldAttributes[index].value
                : (sameNames = false, previous.attribute(attribute.name));
            if (!old || *old != attribute.value)
                emit(Operation::Type::SetAttribute, attribute.name, attribute.value);
        }
        if (!sameNames) {
            for (const auto& attribute : oldAttributes) {
                if (!next.attribute(attribute.name))
                    emit(Operation::Type::RemoveAttribute, attribute.name, {});
            }
        }
        for (const auto& property : next.properties()) {
            const std::string* old = previous.property(property.name);
            if (!old || *old != property.value)
                emit(Operation::Type::SetProperty, property.name, property.value);
        }
        // A textarea's child text is only its default value; here the value property decides what
        // is shown, so the children need no operations.
        if (next.tag() == "textarea" && next.property("value"))
            return;
        children(previous.children(), next.children());
    }

    // First makes the child list match in membership and order, then compares contents. From a b c
    // d to d a e c: b is removed at 1, leaving a c d. The old indices of the survivors in new
    // order are 3, 0, 2, so a and c stay. From the right, e is inserted at 1, before c, and d
    // moves from 3 to before 0.
    void children(const std::vector<Node>& previous, const std::vector<Node>& next) {
        if (sameKeysInOrder(previous, next)) {
            // Identities are computed from the keys in order, so equal key sequences mean equal identities.
            for (std::size_t index = 0; index < next.size(); ++index)
                child(index, previous[index], next[index]);
            return;
        }
        auto oldIds = identities(previous);
        auto newIds = identities(next);

        // The maps and `current` hold views into oldIds and newIds, so neither vector may change
        // from here on.
        std::unordered_map<std::string_view, std::size_t> oldIndex;
        for (std::size_t index = 0; index < oldIds.size(); ++index)
            oldIndex.emplace(oldIds[index], index);
        std::unordered_map<std::string_view, std::size_t> newIndex;
        for (std::size_t index = 0; index < newIds.size(); ++index)
            newIndex.emplace(newIds[index], index);

        // Children that are gone, from the last so that earlier indices stay valid.
        for (std::size_t index = previous.size(); index-- > 0;) {
            if (!newIndex.contains(oldIds[index]))
                structural(Operation::Type::Remove, static_cast<std::uint32_t>(index), 0, {});
        }
        // Mirrors the page's child list as it stands after the operations emitted so far; the
        // positions below are looked up in it.
        std::vector<std::string_view> current;
        for (const auto& id : oldIds) {
            if (newIndex.contains(id))
                current.push_back(id);
        }

        // The surviving children that keep their relative order stay; the others move.
        std::vector<std::size_t> survivorOldIndex;
        // Runs parallel to survivorOldIndex and leads from a position in that sequence back to the
        // child's place in `next`.
        std::vector<std::size_t> survivorNewIndex;
        for (std::size_t index = 0; index < newIds.size(); ++index) {
            auto found = oldIndex.find(newIds[index]);
            if (found != oldIndex.end()) {
                survivorOldIndex.push_back(found->second);
                survivorNewIndex.push_back(index);
            }
        }
        std::vector<bool> stays(next.size(), false);
        for (auto position : longestIncreasing(survivorOldIndex))
            stays[survivorNewIndex[position]] = true;

        auto positionOf = [&](std::string_view id) {
            return static_cast<std::size_t>(std::find(current.begin(), current.end(), id) - current.begin());
        };
        // From the right: each child goes before the one that follows it in the new order.
        for (std::size_t index = next.size(); index-- > 0;) {
            if (stays[index])
                continue;
            // The successor has been placed already because the loop runs from the right, so the
            // lookup finds it. The last child has no successor and goes to the end.
            std::size_t anchor = index + 1 < next.size() ? positionOf(newIds[index + 1]) : current.size();
            std::string_view id = newIds[index];
            if (!oldIndex.contains(id)) {
                // The markup contains the whole subtree, which is why the final loop skips
                // inserted children.
                structural(Operation::Type::Insert, static_cast<std::uint32_t>(anchor), 0, html(next[index], false));
                current.insert(current.begin() + static_cast<std::ptrdiff_t>(anchor), id);
                continue;
            }
            std::size_t from = positionOf(id);
            if (from + 1 == anchor)
                continue;  // already right before its successor
            structural(Operation::Type::Move, static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(anchor), {});
            current.erase(current.begin() + static_cast<std::ptrdiff_t>(from));
            // The anchor in the operation counts the moved child at its old place. Once it is
            // erased, later positions drop by one: in x y z, moving 0 before 2 erases x and
            // inserts at 1, giving y x z.
            current.insert(current.begin() + static_cast<std::ptrdiff_t>(from < anchor ? anchor - 1 : anchor), id);
        }

        // Contents come last, when a child's index in `next` is also its position on the page and
        // can serve as a path.
        for (std::size_t index = 0; index < next.size(); ++index) {
            auto found = oldIndex.find(newIds[index]);
            if (found != oldIndex.end())
                child(index, previous[found->second], next[index]);
        }
    }

    // The push and pop must stay paired, or all later operations would carry a wrong path.
    void child(std::size_t index, const Node& previous, const Node& next) {
        m_path.push_back(static_cast<std::uint32_t>(index));
        node(previous, next, !next.nodeKey().empty());
        m_path.pop_back();
    }

    std::string html(const Node& next, bool isViewRoot) {
        std::string out;
        writeHtml(next, out, m_slots, isViewRoot ? std::string_view(m_viewId) : std::string_view());
        return out;
    }

    // An empty path means the view's own root, whose new markup must be written with the view id
    // again.
    void replace(const Node& next) {
        Operation operation{Operation::Type::Replace, m_path, 0, 0, {}, html(next, m_path.empty())};
        m_out.push_back(std::move(operation));
    }

    void emit(Operation::Type type, std::string name, std::string value) {
        m_out.push_back(Operation{type, m_path, 0, 0, std::move(name), std::move(value)});
    }

    // For Remove the path ends at the child itself. Insert and Move keep the parent's path and
    // give the child's position in `index`.
    void structural(Operation::Type type, std::uint32_t index, std::uint32_t before, std::string value) {
        if (type == Operation::Type::Remove) {
            auto path = m_path;
            path.push_back(index);
            m_out.push_back(Operation{type, std::move(path), 0, 0, {}, {}});
            return;
        }
        m_out.push_back(Operation{type, m_path, index, before, {}, std::move(value)});
    }

    std::vector<Operation>& m_out;
    const SlotWriter& m_slots;
    const std::string& m_viewId;
    std::vector<std::uint32_t> m_path;
};

}

// Appends to `out` without clearing it. The references are only used during this call.
void diffTrees(const Node& previous, const Node& next, std::vector<Operation>& out, const SlotWriter& slots,
    const std::string& viewId) {
    Differ differ(out, slots, viewId);
    differ.node(previous, next, false);
}

}
