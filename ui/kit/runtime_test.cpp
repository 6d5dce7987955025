/*
 * Drives the runtime through whole loop turns: a test changes a view's fields or dispatches an
 * event, runs the loop, then looks at what reached the page. DomPage builds a page from the
 * patches, so its markup can be compared with a fresh rendering, while RecordingPage keeps the
 * batches for tests that look at single operations. Nothing is shown until the loop has run after
 * mounting, so the tests start with such a turn. The later tests do the same with memoised rows.
 */
#include "ui/kit/runtime.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "ui/kit/html.h"
#include "ui/kit/recording_page.h"
#include "ui/kit/test_dom.h"
#include "ui/loop/manual_loop.h"

namespace kavrel::kit {
namespace {

using namespace std::chrono_literals;

// A child view with its own state and a request that completes later.
class CounterView final : public View {
public:
    CounterView(std::string label, int* destroyed) : m_label(std::move(label)), m_destroyed(destroyed) { }
    ~CounterView() override {
        // A null pointer turns the counting off.
        if (m_destroyed)
            ++*m_destroyed;
    }

    // The label is part of every id, so several counters can be told apart in one page. The click
    // handler has no item key, so its event must come with an empty one. It only changes the
    // count; dispatch invalidates the view afterwards.
    Node render() override {
        return div().id("counter-" + m_label)
            .add(span().id("count-" + m_label).text(m_label + ":" + std::to_string(m_count)))
            .add(button().id("inc-" + m_label).onClick("increment", [this] { ++m_count; }));
    }

    // Starts a fake request; the returned function completes it.
    std::function<void(int)> startRequest() {
        // guard ties the callback to this view: while the view lives, a call sets the count and
        // leads to a new render without an explicit invalidate; afterwards a call does nothing.
        return guard([this](int value) { m_count = value; });
    }

    void startTicking() {
        // As with guard, a tick needs no invalidate of its own, and the timer ends with the view.
        every(1000ms, [this] { ++m_count; });
    }

    int count() const { return m_count; }

private:
    std::string m_label;
    int* m_destroyed;
    int m_count = 0;
};

class ListView final : public View {
public:
    Node render() override {
        std::vector<Node> rows;
        for (const auto& item : items) {
            // The item is captured by value: the handler runs long after this loop and erases from
            // the very list the loop reference points into. The item is also the handler's key,
            // which tells the remove buttons apart although they share one name.
            rows.push_back(li().key(item).add(
                button().id("remove-" + item).onClick("remove", item, [this, item] { std::erase(items, item); }).text(item)));
        }
        // The handler stores what was typed, so the next render holds the same value as the field
        // and nothing needs to be sent back.
        auto root = div().id("root").add(input("text").id("query").value(query).onInput("query", [this](const std::string& value) { query = value; }))
                        .add(ul().id("list").add(std::move(rows)));
        // The key decides which child view is meant: a label rendered again keeps its view and
        // count, and one left out has its view destroyed. findCounter and writeFresh both rely on
        // the "counter/" prefix.
        for (const auto& label : counters)
            root.add(child<CounterView>("counter/" + label, label, &destroyedCounters));
        return root;
    }

    std::vector<std::string> items{"a", "b", "c"};
    std::vector<std::string> counters;
    std::string query;
    int destroyedCounters = 0;
};

// The counter view shown for `label`, found through its place in the root's tree.
CounterView* findCounter(Runtime& runtime, const std::string& label) {
    // The lookup goes through the tree last sent, so a counter added to the list is found only
    // after the next turn.
    const Node* root = runtime.findElement("root");
    if (!root)
        return nullptr;
    for (const auto& child : root->children()) {
        if (child.isViewSlot() && child.nodeKey() == "counter/" + label)
            return dynamic_cast<CounterView*>(runtime.find(child.viewId()));
    }
    return nullptr;
}

struct RuntimeHarness {
    // The order of these members matters. The runtime holds references to the loop and the page,
    // so both must be built before it and destroyed after it; mounting the root needs the finished
    // runtime.
    ManualLoop loop;
    DomPage page;
    Runtime runtime{loop, page};
    ListView& root = runtime.mount<ListView>();

    void turn() { loop.runPending(); }

    // With the default sequence 0, dispatch neither notes an entered value nor raises the input
    // acknowledgement, which suits clicks.
    void send(const std::string& viewId, const std::string& handler, const std::string& key = {}, std::string value = {},
        std::uint64_t sequence = 0) {
        EventMessage message{viewId, handler, key, {}, sequence};
        message.event.value = std::move(value);
        runtime.dispatch(message);
    }

    std::string text(const std::string& id) {
        const Node* node = runtime.findElement(id);
        // The marker keeps an absent element apart from one whose text is empty.
        return node ? runtime.textContent(*node) : "<missing>";
    }

    // The page built by patches must equal a page written afresh from the current trees.
    void expectPageMatchesFreshRender() {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(page.consistent);
        std::string fresh;
        const Node* rootNode = runtime.findElement("root");
        ASSERT_NE(rootNode, nullptr);
        writeHtml(*rootNode, fresh, [&](const Node& slot, std::string& out) { writeFresh(slot, out); }, root.viewId());
        EXPECT_EQ(page.html(), canonicalHtml(fresh));
    }

    // Writes the slots of counters only. Dropping the 8 characters of "counter/" from the slot's
    // key gives the label: "counter/x" becomes "x", whose tree is the element "counter-x".
    // Counters have no child views, so the inner call gets no slot writer.
    void writeFresh(const Node& slot, std::string& out) {
        View* view = runtime.find(slot.viewId());
        ASSERT_NE(view, nullptr);
        const Node* tree = runtime.findElement("counter-" + slot.nodeKey().substr(8));
        ASSERT_NE(tree, nullptr);
        writeHtml(*tree, out, {}, view->viewId());
    }
};

TEST(Runtime, FirstRenderInsertsAndUnchangedRenderSendsNothing) {
    RuntimeHarness h;
    h.turn();
    ASSERT_EQ(h.page.operationCount, 1u);
    h.expectPageMatchesFreshRender();

    // The view is rendered again, but the new tree equals the sent one. The diff is empty, so
    // flush does not call the page and the count stays at 1.
    h.root.invalidate();
    h.turn();
    EXPECT_EQ(h.page.operationCount, 1u);
}

TEST(Runtime, ManyInvalidationsInOneTurnGiveOneBatch) {
    ManualLoop loop;
    RecordingPage page;
    Runtime runtime(loop, page);
    auto& root = runtime.mount<ListView>();
    loop.runPending();
    ASSERT_EQ(page.batches.size(), 1u);
    // Both changes are made before the loop runs. The second invalidate finds the view already
    // dirty and adds nothing, so one render picks up the new row and the new query together.
    root.items.push_back("d");
    root.invalidate();
    root.query = "x";
    root.invalidate();
    loop.runPending();
    ASSERT_EQ(page.batches.size(), 2u);
    EXPECT_EQ(page.batches[1].patches.size(), 1u);
    EXPECT_EQ(page.batches[1].patches[0].operations.size(), 2u);  // one insert, one value
}

TEST(Runtime, EventsReachTheHandlerOfTheCurrentRenderByNameAndKey) {
    RuntimeHarness h;
    h.turn();
    auto rootId = h.root.viewId();
    // The handler only edits the list; the render in the next turn comes from dispatch, which
    // invalidates the view once the handler has run.
    h.send(rootId, "remove", "b");
    h.turn();
    EXPECT_EQ(h.root.items, (std::vector<std::string>{"a", "c"}));
    h.expectPageMatchesFreshRender();

    // "b" is no longer rendered: its handler is gone and the event is dropped.
    h.send(rootId, "remove", "b");
    h.send(rootId, "remove");  // no such key
    h.send(rootId, "noSuchHandler", "a");
    h.send("v999", "remove", "a");  // no such view
    h.turn();
    EXPECT_EQ(h.root.items, (std::vector<std::string>{"a", "c"}));
}

TEST(Runtime, InputAcknowledgementTravelsWithTheBatch) {
    ManualLoop loop;
    RecordingPage page;
    Runtime runtime(loop, page);
    auto& root = runtime.mount<ListView>();
    loop.runPending();
    // A sequence above 0 makes dispatch write "nar" into the sent tree before the handler runs.
    // The handler stores the same text, so the next render finds no difference and no second batch
    // goes out.
    EventMessage message{root.viewId(), "query", {}, {}, 17};
    message.event.value = "nar";
    runtime.dispatch(message);
    loop.runPending();
    EXPECT_EQ(root.query, "nar");
    EXPECT_EQ(page.batches.size(), 1u);  // the field already shows what the program now holds
    // The program empties the field on purpose: the operation goes out.
    root.query.clear();
    root.invalidate();
    loop.runPending();
    ASSERT_EQ(page.batches.size(), 2u);
    // The acknowledgement outlives the turn that sent nothing and travels with the next batch,
    // here one caused by the program itself.
    EXPECT_EQ(page.batches[1].inputAck, 17u);
    const auto& operation = page.batches[1].patches[0].operations.at(0);
    EXPECT_EQ(operation.type, Operation::Type::SetProperty);
    EXPECT_EQ(operation.value, "");
}

// Controls whose handlers keep, change or refuse what the user entered.
class ControlsView final : public View {
public:
    Node render() override {
        return div()
            .add(select().id("status").value(status).onChange("status", [](const std::string&) { })  // refuses
                     .add(option("a", "A")).add(option("b", "B")))
            .add(input("text").id("name").value(name).onInput("name", [this](const std::string& value) {
                // "naruto" becomes "nar", while "ab" stays whole. Starting at 0 also works for an
                // empty text.
                name = value.substr(0, 3);  // keeps three characters
            }))
            .add(input("checkbox").id("flag").checked(flag).onChange("flag", [this](const std::string& value) {
                // A checkbox reports its state as the text "true" or "false".
                flag = value == "true";
            }));
    }

    std::string status = "a";
    std::string name;
    bool flag = false;
};

TEST(Runtime, AControlTheProgramDoesNotFollowSpringsBackToTheProgramsValue) {
    struct Case {
        const char* name;
        std::string handler;
        std::string entered;
        std::vector<std::pair<std::string, std::string>> sent;  // property and value set on the page
    };
    // The entry is first noted in the sent tree, then compared with the next render. After "b" the
    // render still says "a", so "a" is sent; after "naruto" it says "nar", so "nar" is sent. "ab"
    // and "true" are taken over as entered, which leaves nothing to send.
    const Case cases[] = {
        {"refused choice", "status", "b", {{"value", "a"}}},
        {"shortened text", "name", "naruto", {{"value", "nar"}}},
        {"accepted text", "name", "ab", {}},
        {"accepted checkbox", "flag", "true", {}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A new runtime for each case keeps one entry from showing up in the operations of the
        // next.
        ManualLoop loop;
        RecordingPage page;
        Runtime runtime(loop, page);
        auto& root = runtime.mount<ControlsView>();
        loop.runPending();
        EventMessage message{root.viewId(), test.handler, {}, {}, 5};
        message.event.value = test.entered;
        runtime.dispatch(message);
        loop.runPending();
        std::vector<std::pair<std::string, std::string>> sent;
        // Batch 0 is the first insert and is skipped. When the entry was accepted there is no
        // further batch, the loop does not run and the list stays empty.
        for (std::size_t index = 1; index < page.batches.size(); ++index) {
            for (const auto& operation : page.batches[index].patches.at(0).operations) {
                EXPECT_EQ(operation.type, Operation::Type::SetProperty);
                sent.emplace_back(operation.name, operation.value);
            }
        }
        EXPECT_EQ(sent, test.sent);
    }
}

TEST(Runtime, ChildViewsLiveWhileRenderedAndKeepTheirOwnPatches) {
    RuntimeHarness h;
    h.root.counters = {"x", "y"};
    h.turn();
    h.expectPageMatchesFreshRender();
    EXPECT_EQ(h.text("count-x"), "x:0");

    CounterView* y = findCounter(h.runtime, "y");
    ASSERT_NE(y, nullptr);
    // Only the child becomes dirty, so the root is not rendered and the one operation is addressed
    // to the child's own view id.
    std::size_t before = h.page.operationCount;
    h.send(y->viewId(), "increment");
    h.turn();
    EXPECT_EQ(h.text("count-y"), "y:1");
    EXPECT_EQ(h.page.operationCount, before + 1);  // one text in the child, nothing in the root
    h.expectPageMatchesFreshRender();

    // Leaving the child destroys it; coming back creates a fresh one.
    h.root.counters = {"x"};
    // The turn that follows destroys the counter, so the pointer y must not be used after it.
    h.root.invalidate();
    h.turn();
    EXPECT_EQ(h.root.destroyedCounters, 1);
    EXPECT_EQ(h.runtime.findElement("counter-y"), nullptr);
    h.expectPageMatchesFreshRender();
    h.root.counters = {"x", "y"};
    h.root.invalidate();
    h.turn();
    // The count had reached 1 before the view was dropped; 0 proves that a new view was made and
    // the old one not revived.
    EXPECT_EQ(h.text("count-y"), "y:0");
    h.expectPageMatchesFreshRender();
}

TEST(Runtime, CompletionAfterTheViewIsGoneIsDropped) {
    RuntimeHarness h;
    h.root.counters = {"x"};
    h.turn();
    CounterView* counter = findCounter(h.runtime, "x");
    ASSERT_NE(counter, nullptr);
    // Taken while the view lives and called only after it is gone.
    auto complete = counter->startRequest();

    // Shows first that a guarded completion does work on a living view. Without this step, the
    // dropped call below would also pass if guard never ran anything.
    auto stillThere = findCounter(h.runtime, "x")->startRequest();
    stillThere(5);
    h.turn();
    EXPECT_EQ(h.text("count-x"), "x:5");

    h.root.counters.clear();
    h.root.invalidate();
    h.turn();
    // Makes sure the view is really gone before the late completion is tried.
    ASSERT_EQ(h.root.destroyedCounters, 1);
    std::size_t before = h.page.operationCount;
    complete(42);  // the view is gone: nothing runs, nothing is sent
    h.turn();
    EXPECT_EQ(h.page.operationCount, before);
    h.expectPageMatchesFreshRender();
}

TEST(Runtime, TimersStopWithTheirView) {
    RuntimeHarness h;
    h.root.counters = {"x"};
    h.turn();
    findCounter(h.runtime, "x")->startTicking();
    // Three ticks of 1000 ms fit into the time. The text is read without another turn, so advance
    // must also have run the renders that the ticks asked for.
    h.loop.advance(3000ms);
    EXPECT_EQ(h.text("count-x"), "x:3");
    EXPECT_EQ(h.loop.activeTimers(), 1u);
    h.root.counters.clear();
    h.root.invalidate();
    h.turn();
    // The destructor of the view has to give the timer back; the further 3000 ms then tick
    // nothing.
    EXPECT_EQ(h.loop.activeTimers(), 0u);
    h.loop.advance(3000ms);
    h.expectPageMatchesFreshRender();
}

TEST(Runtime, ParentChangesAroundChildrenKeepThePageConsistent) {
    RuntimeHarness h;
    h.root.counters = {"x", "y", "z"};
    h.turn();
    // One turn mixes several changes: y goes, z and x swap places, two rows leave and one arrives.
    // Counter x is invalidated as well, so parent and child are rendered in the same flush, the
    // parent first because it is less deep.
    h.root.counters = {"z", "x"};
    h.root.items = {"c", "d"};
    h.root.invalidate();
    findCounter(h.runtime, "x")->invalidate();
    h.turn();
    h.expectPageMatchesFreshRender();
    EXPECT_EQ(h.root.destroyedCounters, 1);
}

}
}

namespace kavrel::kit {
namespace {

// Rows memoised by their text; counts how often each row was built.
class MemoListView final : public View {
public:
    struct Row {
        std::string key;
        std::string text;
        std::string note;  // a control's program value inside the row
    };

    Node render() override {
        auto list = ul().id("rows");
        for (const auto& row : rows) {
            // The builder runs only when the row differs from the one last shown under this key;
            // otherwise the earlier part is used again, handlers included. Whatever the part shows
            // must therefore come from the row passed in, since a change elsewhere would not cause
            // a rebuild.
            list.add(memo(row.key, row, [this](const Row& shown) {
                ++builds[shown.key];
                return li()
                    .add(button().id("row-" + shown.key).onClick("pick", shown.key, [this, key = shown.key] {
                        picked.push_back(key);
                    }).text(shown.text))
                    .add(input("text").id("note-" + shown.key).value(shown.note).onInput("note", shown.key,
                        [](const std::string&) { }));
            }));
        }
        return div().id("root").add(std::move(list));
    }

    std::vector<Row> rows{{"a", "A", ""}, {"b", "B", ""}, {"c", "C", ""}};
    std::map<std::string, int> builds;
    std::vector<std::string> picked;
};

// Decides whether a memoised row may be reused, so it has to compare every field the builder
// reads. A field left out here would keep an old row on the page after that field changed.
bool operator==(const MemoListView::Row& left, const MemoListView::Row& right) {
    return left.key == right.key && left.text == right.text && left.note == right.note;
}

struct MemoHarness {
    ManualLoop loop;
    DomPage dom;
    Runtime runtime{loop, dom};
    MemoListView& view = runtime.mount<MemoListView>();

    // Counts the operations caused by one change. It invalidates even when the change does
    // nothing, which is how reuse is tested. The first turn must have run before, or its insert
    // would be counted too.
    std::size_t operationsOf(const std::function<void()>& change) {
        std::size_t before = dom.operationCount;
        change();
        view.invalidate();
        loop.runPending();
        return dom.operationCount - before;
    }

    void pick(const std::string& key) {
        // Sequence 0, as a click enters no value.
        runtime.dispatch(EventMessage{view.viewId(), "pick", key, {}, 0});
        loop.runPending();
    }
};

TEST(Memo, UnchangedPartsAreNeitherBuiltNorDiffedAgain) {
    MemoHarness h;
    h.loop.runPending();
    EXPECT_EQ(h.view.builds, (std::map<std::string, int>{{"a", 1}, {"b", 1}, {"c", 1}}));

    // The view does render again here; the unchanged build counts show that the three rows were
    // reused.
    EXPECT_EQ(h.operationsOf([] { }), 0u);
    EXPECT_EQ(h.view.builds, (std::map<std::string, int>{{"a", 1}, {"b", 1}, {"c", 1}}));

    // Only row b differs, so only its builder runs a second time, and the diff comes down to that
    // one text.
    EXPECT_EQ(h.operationsOf([&] { h.view.rows[1].text = "Bee"; }), 1u);  // one text set
    EXPECT_EQ(h.view.builds, (std::map<std::string, int>{{"a", 1}, {"b", 2}, {"c", 1}}));
    EXPECT_EQ(h.runtime.textContent(*h.runtime.findElement("row-b")), "Bee");
    EXPECT_TRUE(h.dom.consistent);
    EXPECT_NE(h.dom.html().find(">Bee<"), std::string::npos);
}

TEST(Memo, HandlersOfReusedPartsStayAndThoseOfDroppedPartsGo) {
    MemoHarness h;
    h.loop.runPending();
    h.operationsOf([] { });  // reused: the handlers still answer
    h.pick("a");
    EXPECT_EQ(h.view.picked, std::vector<std::string>{"a"});

    // Leaving out row a removes its handler as well, so the pick of a is dropped while the reused
    // row c still answers.
    h.operationsOf([&] { h.view.rows.erase(h.view.rows.begin()); });
    h.pick("a");
    h.pick("c");
    EXPECT_EQ(h.view.picked, (std::vector<std::string>{"a", "c"}));

    // Back again: a new part, built afresh.
    h.operationsOf([&] { h.view.rows.push_back({"a", "A", ""}); });
    // The count goes from 1 to 2 because a part is not kept once a render has left it out, even if
    // the same row returns later.
    EXPECT_EQ(h.view.builds["a"], 2);
    h.pick("a");
    EXPECT_EQ(h.view.picked, (std::vector<std::string>{"a", "c", "a"}));
    EXPECT_TRUE(h.dom.consistent);
}

TEST(Memo, AControlInAReusedPartStillSpringsBack) {
    MemoHarness h;
    h.loop.runPending();
    // The handler for notes ignores the entry, so the program's value stays empty while the sent
    // tree now says "typed". No turn runs before operationsOf, so the operation that puts the
    // field back falls into its count.
    EventMessage typed{h.view.viewId(), "note", "b", {}, 1};
    typed.event.value = "typed";
    h.runtime.dispatch(typed);
    // The program keeps its value: the reused part sends it back to the page.
    EXPECT_EQ(h.operationsOf([] { }), 1u);
    // The value goes back to the page without a rebuild: the difference lies in the sent tree, not
    // in the row.
    EXPECT_EQ(h.view.builds["b"], 1);
    // A sent tree changed by the user's entry never changes the part the view reuses.
    EXPECT_EQ(h.operationsOf([] { }), 0u);
}

}
}
