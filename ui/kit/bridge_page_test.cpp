/*
 * Drives a BridgePage from both ends: messages are fed in as the page would send them, and what
 * the bridge sends is parsed and kept in a list. A real Runtime on a manual loop sits between the
 * bridge and one small view, so a test covers decoding, dispatch, rendering and encoding together.
 * Each test sends "ready" before it expects output.
 */
#include "ui/kit/bridge_page.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ui/kit/runtime.h"
#include "ui/loop/manual_loop.h"

namespace kavrel::kit {
namespace {

using nlohmann::json;

// Stores what each handler received in public fields, so a test can compare them with the JSON it
// sent. Only the title is rendered back.
class EchoView final : public View {
public:
    Node render() override {
        return form().id("form").onSubmit("save", [this](const Event& event) {
            saved = std::string(event.field("title"));
            file = event.file;
        })
            .add(span().id("title").text(title))
            .add(button().id("ask").onClick("ask", [this] {
                page().confirm("Wirklich?", guard([this](bool yes) { answer = yes ? "yes" : "no"; }));
            }))
            .add(input("text").onInput("title", [this](const std::string& value) { title = value; }))
            .add(div().onDrop("drop", [this](const PickedFile& dropped) { file = dropped; }));
    }

    // Holds markup, quotes and a multi-byte character, to show that text is escaped for HTML and
    // survives JSON unharmed. It is also the value that tests expect when no input got through.
    std::string title = "<b>\"Titel\"</b> \xE2\x98\x85";
    std::string saved;
    std::string answer;
    std::optional<PickedFile> file;
};

// Member order matters: the runtime takes references to the loop and the page, and the view is
// mounted in the runtime, so each must be built after what it uses.
struct BridgeHarness {
    ManualLoop loop;
    std::vector<json> sent;
    // json::parse throws on bad input, so each captured message is also checked to be valid JSON.
    BridgePage page{[this](std::string message) { sent.push_back(json::parse(message)); }};
    Runtime runtime{loop, page};
    EchoView& view = runtime.mount<EchoView>();

    BridgeHarness() { page.connect(runtime); }

    // Running the loop afterwards lets the handler's changes render, so a resulting batch is
    // already in `sent` when this returns.
    void fromPage(const json& message) {
        page.receive(message.dump());
        loop.runPending();
    }
};

TEST(BridgePage, NothingIsSentBeforeReadyThenTheWholeTree) {
    BridgeHarness h;
    // The mounted view gets its chance to render here, yet its batch must be dropped because no
    // page is ready.
    h.loop.runPending();
    EXPECT_TRUE(h.sent.empty());
    h.page.setSkin("oled_black");
    h.fromPage({{"type", "ready"}});
    // No language was set, so only the remembered skin and the tree go out, in that order.
    ASSERT_EQ(h.sent.size(), 2u);
    EXPECT_EQ(h.sent[0], json({{"type", "skin"}, {"id", "oled_black"}}));
    const auto& batch = h.sent[1];
    EXPECT_EQ(batch["type"], "batch");
    const auto& operation = batch["patches"][0]["ops"][0];
    EXPECT_EQ(operation[0], "i");
    // Hostile text travels as escaped markup inside valid JSON.
    auto html = operation[3].get<std::string>();
    // An insert is ["i", path, index, markup], hence element 3. Quotes stay as they are because
    // they need no escaping in element text.
    EXPECT_NE(html.find("&lt;b&gt;\"Titel\"&lt;/b&gt; \xE2\x98\x85"), std::string::npos) << html;
    EXPECT_EQ(html.find("<b>"), std::string::npos);
}

TEST(BridgePage, EventsAndAnswersReachTheView) {
    BridgeHarness h;
    h.fromPage({{"type", "ready"}});
    auto viewId = h.view.viewId();
    h.fromPage({{"type", "event"}, {"view", viewId}, {"handler", "title"}, {"value", "Neu"}, {"seq", 3}});
    EXPECT_EQ(h.view.title, "Neu");
    // The input carried sequence 3, and the batch rendered from it must acknowledge that number.
    EXPECT_EQ(h.sent.back()["ack"], 3);

    h.fromPage({{"type", "event"}, {"view", viewId}, {"handler", "save"},
        {"form", json::array({json::array({"title", "Akira"}), json::array({"other", "x"})})}});
    EXPECT_EQ(h.view.saved, "Akira");

    h.fromPage({{"type", "event"}, {"view", viewId}, {"handler", "drop"},
        {"file", {{"name", "c.png"}, {"type", "image/png"}, {"data", "iVBORw0K"}}}});
    ASSERT_TRUE(h.view.file);
    EXPECT_EQ(h.view.file->name, "c.png");
    // Eight Base64 characters without padding give 8 / 4 * 3 = 6 bytes.
    EXPECT_EQ(h.view.file->bytes, std::string("\x89PNG\r\n", 6));

    h.fromPage({{"type", "event"}, {"view", viewId}, {"handler", "ask"}});
    ASSERT_EQ(h.sent.back()["type"], "confirm");
    EXPECT_EQ(h.sent.back()["text"], "Wirklich?");
    // The id is read from the sent message because the bridge chooses it.
    auto id = h.sent.back()["id"];
    h.fromPage({{"type", "answer"}, {"id", id}, {"value", true}});
    EXPECT_EQ(h.view.answer, "yes");
    h.fromPage({{"type", "answer"}, {"id", id}, {"value", false}});  // answered already: ignored
    EXPECT_EQ(h.view.answer, "yes");
}

TEST(BridgePage, MalformedMessagesAreIgnored) {
    BridgeHarness h;
    h.fromPage({{"type", "ready"}});
    auto viewId = h.view.viewId();
    // These cover text that does not parse, JSON that is not an object, and required members that
    // are missing or of the wrong type. The bad Base64 and the non-array form do decode to events,
    // but without the file or the fields. The last one would change the title if its closing brace
    // were not cut off.
    const std::vector<std::string> messages = {
        "",
        "not json",
        "[1,2,3]",
        "{\"type\":\"event\"}",
        "{\"type\":\"event\",\"view\":5,\"handler\":\"title\",\"value\":\"x\"}",
        "{\"type\":\"event\",\"view\":\"" + viewId + "\",\"handler\":[\"title\"],\"value\":\"x\"}",
        "{\"type\":\"event\",\"view\":\"" + viewId + "\",\"handler\":\"drop\",\"file\":{\"data\":\"%%%\"}}",
        "{\"type\":\"event\",\"view\":\"" + viewId + "\",\"handler\":\"save\",\"form\":\"title=x\"}",
        "{\"type\":\"answer\",\"id\":\"1\",\"value\":true}",
        "{\"type\":\"unknown\"}",
        "{\"type\":\"event\",\"view\":\"" + viewId + "\",\"handler\":\"title\",\"value\":\"x\"",
    };
    for (const auto& message : messages) {
        h.page.receive(message);
        h.loop.runPending();
    }
    EXPECT_EQ(h.view.title, "<b>\"Titel\"</b> \xE2\x98\x85");
    EXPECT_EQ(h.view.saved, "");
    EXPECT_FALSE(h.view.file);
}

TEST(BridgePage, AReloadedPageGetsEverythingAgainAndOpenDialogsEnd) {
    BridgeHarness h;
    h.fromPage({{"type", "ready"}});
    h.fromPage({{"type", "event"}, {"view", h.view.viewId()}, {"handler", "ask"}});
    h.page.disconnected();
    h.fromPage({{"type", "ready"}});
    // The second "ready" ends the open confirm with false, which the view records as "no"; an
    // empty string would mean the callback never ran.
    EXPECT_EQ(h.view.answer, "no");
    // The empty view id marks the patch that carries the whole tree, as opposed to an update of
    // one view.
    EXPECT_EQ(h.sent.back()["patches"][0]["view"], "");
}

}
}
