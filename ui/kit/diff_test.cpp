/*
 * Checks diffTrees from two sides: its operations must turn the old DOM into the new one, and for
 * known changes their number or kind must fit the change. Trees are built from small lists of
 * cards or written out in the test. Most go through diffAndCheck, which diffs them, serialises and
 * parses the old tree, applies the operations and compares the outcome with the new tree. It hands
 * the operations back, so a test can go on to count them or look at their fields.
 */
#include "ui/kit/diff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "ui/kit/html.h"
#include "ui/kit/node.h"
#include "ui/kit/test_dom.h"

namespace kavrel::kit {
namespace {

// An id that occurs in both the old and the new list marks the same card, since card uses it as
// the key. Title and progress only change what is inside the card.
struct Item {
    std::string id;
    std::string title;
    int progress = 0;
};

// The children have fixed places: image 0, title 1, progress 2. ChangedTextIsOneSetText spells out
// a path through them, so a new child before the progress span changes the path it expects.
Node card(const Item& item) {
    return div().key(item.id).cls("card").onClick("open", item.id, [] { })
        .add(img("/uploads/" + item.id + ".jpg", item.title))
        .add(h3().text(item.title))
        .add(span().cls("progress").text("E" + std::to_string(item.progress)));
}

// An empty list still gives the outer div, so the cases that go to or from empty have a root to
// diff.
Node grid(const std::vector<Item>& items) {
    std::vector<Node> cards;
    for (const auto& item : items)
        cards.push_back(card(item));
    return div().id("grid").add(std::move(cards));
}

// Equal ids give equal cards: "a" becomes the title "Title a" and the progress text "E1". Tests
// that need a content change edit the returned list.
std::vector<Item> items(std::initializer_list<const char*> ids) {
    std::vector<Item> list;
    for (const char* id : ids)
        list.push_back({id, std::string("Title ") + id, 1});
    return list;
}

// Diffs `before` against `after`, applies the operations to a DOM built from `before`, and checks that the
// result equals a DOM built from `after`.
std::vector<Operation> diffAndCheck(const Node& before, const Node& after) {
    std::vector<Operation> operations;
    // The slot writer can stay empty because the trees in these tests hold no child views. The
    // view id matters only if the root itself is replaced.
    diffTrees(before, after, operations, {}, "v1");
    auto dom = parseFragment(toHtml(before));
    EXPECT_EQ(dom.size(), 1u);
    // The operations run on a parsed DOM, not on the Node tree, so their child indices are tested
    // against the text nodes that parsing produces.
    EXPECT_TRUE(applyOperations(*dom.front(), operations));
    EXPECT_EQ(canonicalHtml(*dom.front()), canonicalHtml(toHtml(after)));
    return operations;
}

std::size_t countOf(const std::vector<Operation>& operations, Operation::Type type) {
    // count_if returns a signed number; the cast matches the unsigned counts the tests expect.
    return static_cast<std::size_t>(std::count_if(
        operations.begin(), operations.end(), [&](const Operation& operation) { return operation.type == type; }));
}

// The two grids are built separately and share no content, so the diff has to find them equal by
// comparing them.
TEST(Diff, UnchangedTreeGivesNoOperations) {
    auto list = items({"a", "b", "c"});
    EXPECT_TRUE(diffAndCheck(grid(list), grid(list)).empty());
}

// Cards whose key survives must be kept, not rebuilt. Swapping b and c takes one move, because the
// other one can stay where it is; "replace all" has no id in common and needs two removals and two
// insertions.
TEST(Diff, KeyedListChangesStaySmall) {
    struct Case {
        const char* name;
        std::vector<Item> before;
        std::vector<Item> after;
        // The total also counts the operation types without a column of their own, so a needless
        // SetText or SetAttribute fails the case.
        std::size_t inserts, removes, moves, total;
    };
    auto changed = items({"a", "b", "c", "d"});
    // Only the text "E1" of card c becomes "E2", so this case expects one operation that is
    // neither insert, remove nor move.
    changed[2].progress = 2;
    const std::vector<Case> cases = {
        {"insert at start", items({"a", "b", "c"}), items({"x", "a", "b", "c"}), 1, 0, 0, 1},
        {"insert in middle", items({"a", "b", "c"}), items({"a", "x", "b", "c"}), 1, 0, 0, 1},
        {"append", items({"a", "b", "c"}), items({"a", "b", "c", "x"}), 1, 0, 0, 1},
        {"remove first", items({"a", "b", "c"}), items({"b", "c"}), 0, 1, 0, 1},
        {"remove middle", items({"a", "b", "c"}), items({"a", "c"}), 0, 1, 0, 1},
        {"move last to first", items({"a", "b", "c", "d"}), items({"d", "a", "b", "c"}), 0, 0, 1, 1},
        {"move first to last", items({"a", "b", "c", "d"}), items({"b", "c", "d", "a"}), 0, 0, 1, 1},
        {"swap two", items({"a", "b", "c", "d"}), items({"a", "c", "b", "d"}), 0, 0, 1, 1},
        {"change one", items({"a", "b", "c", "d"}), changed, 0, 0, 0, 1},
        {"replace all", items({"a", "b"}), items({"x", "y"}), 2, 2, 0, 4},
        {"to empty", items({"a", "b"}), {}, 0, 2, 0, 2},
        {"from empty", {}, items({"a", "b"}), 2, 0, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto operations = diffAndCheck(grid(c.before), grid(c.after));
        EXPECT_EQ(countOf(operations, Operation::Type::Insert), c.inserts);
        EXPECT_EQ(countOf(operations, Operation::Type::Remove), c.removes);
        EXPECT_EQ(countOf(operations, Operation::Type::Move), c.moves);
        EXPECT_EQ(operations.size(), c.total);
    }
}

TEST(Diff, ChangedTextIsOneSetText) {
    auto before = items({"a", "b"});
    auto after = before;
    after[1].progress = 7;
    auto operations = diffAndCheck(grid(before), grid(after));
    ASSERT_EQ(operations.size(), 1u);
    EXPECT_EQ(operations[0].type, Operation::Type::SetText);
    // Read from the grid: card 1 is "b", its child 2 is the progress span, and child 0 of that is
    // the text node.
    EXPECT_EQ(operations[0].path, (std::vector<std::uint32_t>{1, 2, 0}));
    EXPECT_EQ(operations[0].value, "E7");
}

// The class is set to "b", title and disabled are removed, and the input's value changes as a
// property rather than as an attribute.
TEST(Diff, AttributesAndPropertiesAreSetAndRemoved) {
    auto before = div().attr("class", "a").attr("title", "t").add(input("text").value("x").flag("disabled"));
    auto after = div().attr("class", "b").add(input("text").value("y"));
    auto operations = diffAndCheck(before, after);
    EXPECT_EQ(countOf(operations, Operation::Type::SetAttribute), 1u);
    EXPECT_EQ(countOf(operations, Operation::Type::RemoveAttribute), 2u);
    EXPECT_EQ(countOf(operations, Operation::Type::SetProperty), 1u);
}

// Equal list lengths prove nothing about equal names, so attributes have to be matched by name.
// The plain reordering expects no sets or removals, which holds only if canonicalHtml ignores
// attribute order.
TEST(Diff, AttributeListsOfEqualLengthWithOtherNamesOrOrder) {
    struct Case {
        const char* name;
        Node before;
        Node after;
        std::size_t sets;
        std::size_t removals;
    };
    Case cases[] = {
        {"one name swapped", div().attr("class", "a").attr("title", "t"), div().attr("class", "a").attr("lang", "t"), 1, 1},
        {"same names reordered", div().attr("class", "a").attr("title", "t"), div().attr("title", "t").attr("class", "a"), 0, 0},
        {"reordered and changed", div().attr("class", "a").attr("title", "t"), div().attr("title", "u").attr("class", "a"), 1, 0},
        {"first swapped, rest equal", div().attr("lang", "x").attr("class", "a"), div().attr("title", "x").attr("class", "a"), 1, 1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto operations = diffAndCheck(test.before, test.after);
        EXPECT_EQ(countOf(operations, Operation::Type::SetAttribute), test.sets);
        EXPECT_EQ(countOf(operations, Operation::Type::RemoveAttribute), test.removals);
    }
}

// An element cannot change its tag in place, so the root is replaced, and the new markup must
// carry the view id again. The last two checks put an element against a text below the root, in
// both directions.
TEST(Diff, DifferentTagOrKindReplacesWithViewIdOnTheRoot) {
    std::vector<Operation> operations;
    diffTrees(div().text("a"), el("section").text("a"), operations, {}, "v9");
    ASSERT_EQ(operations.size(), 1u);
    EXPECT_EQ(operations[0].type, Operation::Type::Replace);
    EXPECT_EQ(operations[0].value, "<section data-view=\"v9\">a</section>");
    diffAndCheck(div().add(span().text("x")), div().text("x"));
    diffAndCheck(div().text("x"), div().add(span().text("x")));
}

// The key matches, yet patching would cost about as much as the card itself: it has 21 nodes (the
// div, ten spans, ten texts), and a class, ten titles and ten texts differ. One Replace is
// expected instead.
TEST(Diff, MostlyChangedListItemIsReplacedWhole) {
    auto bigCard = [](const std::string& word) {
        auto node = div().key("k").cls(word);
        for (int index = 0; index < 10; ++index)
            node.add(span().attr("title", word + std::to_string(index)).text(word));
        return node;
    };
    auto operations = diffAndCheck(div().add(bigCard("old")), div().add(bigCard("new")));
    ASSERT_EQ(operations.size(), 1u);
    EXPECT_EQ(operations[0].type, Operation::Type::Replace);
}

// Covers a shrinking list, a growing one that ends in a text, and texts around a keyed span, where
// "a" moves from before the span to after it.
TEST(Diff, UnkeyedChildrenMatchByPosition) {
    diffAndCheck(div().add(p().text("1")).add(p().text("2")), div().add(p().text("1")));
    diffAndCheck(div().add(p().text("1")), div().add(p().text("1")).add(p().text("2")).text("tail"));
    diffAndCheck(div().text("a").add(span().key("s")).text("b"), div().add(span().key("s")).text("a"));
}

// The new list has three cards keyed "a" and the old one only two, so keys alone cannot pair them.
// Only the resulting DOM is checked, not the number of operations.
TEST(Diff, RepeatedKeysStillConverge) {
    diffAndCheck(grid(items({"a", "a", "b"})), grid(items({"b", "a", "a", "a"})));
}

// Random reorderings, insertions, removals and edits of a keyed list with mixed content: whatever the change,
// the patched DOM equals the fresh one.
TEST(Diff, RandomListChangesConverge) {
    // The fixed seed repeats the same numbers on each run, so a failure can be traced by the round
    // that SCOPED_TRACE prints.
    std::mt19937 random(20261215);
    for (int round = 0; round < 300; ++round) {
        std::vector<Item> before;
        int size = static_cast<int>(random() % 12);
        // Titles and progress take only three values each, so cards with different keys often have
        // partly equal content.
        for (int index = 0; index < size; ++index)
            before.push_back({"i" + std::to_string(index), "T" + std::to_string(random() % 3), static_cast<int>(random() % 3)});
        auto after = before;
        std::shuffle(after.begin(), after.end(), random);
        int edits = static_cast<int>(random() % 4);
        for (int edit = 0; edit < edits; ++edit) {
            switch (random() % 3) {
            case 0:
                // The "+ 1" allows insertion at the end and keeps the divisor above zero for an
                // empty list. The "n" ids cannot clash with the "i" ids above.
                after.insert(after.begin() + static_cast<std::ptrdiff_t>(random() % (after.size() + 1)),
                    Item{"n" + std::to_string(round) + "_" + std::to_string(edit), "New", 0});
                break;
            case 1:
                // An empty list has nothing to erase, and the modulo below would divide by zero.
                if (!after.empty())
                    after.erase(after.begin() + static_cast<std::ptrdiff_t>(random() % after.size()));
                break;
            default:
                if (!after.empty())
                    after[random() % after.size()].progress += 1;
            }
        }
        SCOPED_TRACE(round);
        auto operations = diffAndCheck(grid(before), grid(after));
        // Only cards from the old list can be moved, and none should need more than one move.
        EXPECT_LE(countOf(operations, Operation::Type::Move), before.size());
    }
}

}
}
