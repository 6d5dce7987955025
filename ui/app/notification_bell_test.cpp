/*
 * Drives a mounted bell through simulated time and scripted HTTP answers, then checks the rendered
 * elements by id. The usual order is to fire an event, answer the pending request by method and
 * path, settle, and only then look at the tree. BellHost stands in for the owner and records the
 * titles the bell asks to open, while BellHarness wires it to the session, transport and clock and
 * starts each test with the first count request still waiting.
 */
#include "ui/app/notification_bell.h"

#include <gtest/gtest.h>

#include "ui/app/app_test_harness.h"

namespace kavrel {
namespace {

using namespace std::chrono_literals;

// Writes chosen titles into the harness's vector, held by reference. Setting showBell to false
// drops the bell only at the next render, so a test must also call invalidate() and settle.
class BellHost final : public kit::View {
public:
    BellHost(AppContext context, std::vector<std::string>& opened) : m_context(std::move(context)), m_opened(opened) { }
    kit::Node render() override {
        auto root = kit::div().id("host");
        if (showBell)
            root.add(child<NotificationBell>("bell", m_context, [this](const std::string& id) { m_opened.push_back(id); }));
        return root;
    }
    bool showBell = true;

private:
    AppContext m_context;
    std::vector<std::string>& m_opened;
};

struct BellHarness : AppHarness {
    std::vector<std::string> opened;
    BellHost* host = nullptr;
    LanguageContext language;

    BellHarness() {
        // The token must be there before mounting, because the bell polls at once and sends
        // nothing without one.
        session.setAccessToken("A1");
        language.setLanguage("en");  // the bell's texts are German in every language
        host = &runtime.mount<BellHost>(
            AppContext{session, client, shell, localStore, loop.clock(), &language, ""}, opened);
        settle();
    }

    // Needs a count request already pending, from mounting or from a full interval on the clock. A
    // failed ASSERT_TRUE leaves only this helper, not the calling test.
    void answerCount(int count) {
        ASSERT_TRUE(transport.respondTo("GET", "/notifications/unread-count", 200, "{\"count\":" + std::to_string(count) + "}"));
        settle();
    }

    // The event toggles, so the panel must be closed beforehand; on an open one it would close it
    // and request no list.
    void openWith(const std::string& list) {
        event("bell-button", "toggle");
        ASSERT_TRUE(transport.respondTo("GET", "/notifications", 200, list));
        settle();
    }

    // Counts whatever the list element holds, so a loading line or the empty note would count as
    // one; a closed panel gives 0.
    std::size_t itemCount() const {
        const kit::Node* list = runtime.findElement("bell-list");
        return list ? list->children().size() : 0;
    }
};

// Six elements of which four are expected as items: the null id and the bare 42 offer no id to
// choose by. The numeric id 2 is later chosen as "2", and the last element has a message and
// isRead of the wrong type.
constexpr const char* kList =
    R"([{"id":"1","message":"<b>Neue Staffel</b> von \"Akira\"","isRead":false,"mediaTitleId":"12"},)"
    R"({"id":2,"message":"Willkommen","isRead":false},)"
    R"({"id":"3","message":"Gelesen","isRead":true,"mediaTitleId":"30"},)"
    R"({"id":null,"message":"ohne id"}, 42, {"id":"4","message":7,"isRead":"ja"}])";

TEST(NotificationBell, BadgeText) {
    struct Case {
        std::int64_t count;
        std::optional<std::string> text;
    };
    // 9 and 10 are the two sides of the "9+" limit, and the negative count must behave like 0.
    for (const auto& c : std::vector<Case>{{0, std::nullopt}, {-2, std::nullopt}, {1, "1"}, {9, "9"}, {10, "9+"}, {250, "9+"}})
        EXPECT_EQ(NotificationBell::badgeText(c.count), c.text) << c.count;
}

TEST(NotificationBell, PollsAtOnceAndEveryMinuteKeepingTheCountOnFailure) {
    BellHarness h;
    EXPECT_FALSE(h.has("bell-badge"));
    h.answerCount(4);
    EXPECT_EQ(h.text("bell-badge"), "4");
    h.loop.advance(59s);
    EXPECT_FALSE(h.transport.findPending("GET", "/notifications/unread-count"));
    // Completes the 60 seconds exactly, so the second request appears now and not earlier.
    h.loop.advance(1s);
    ASSERT_TRUE(h.transport.respondTo("GET", "/notifications/unread-count", 500, "{}"));
    h.settle();
    EXPECT_EQ(h.text("bell-badge"), "4");
    h.loop.advance(60s);
    h.answerCount(0);
    EXPECT_FALSE(h.has("bell-badge"));
    EXPECT_EQ(h.transport.countOf("GET", "/notifications"), 0u);  // polling never loads the list

    // Without a token the poll sends nothing; once the bell is gone it stops.
    h.session.clear();
    h.loop.advance(60s);
    // Three requests so far: at mounting, after 60 seconds and after 120. The poll at 180 seconds
    // ran without a token and added none.
    EXPECT_EQ(h.transport.countOf("GET", "/notifications/unread-count"), 3u);
    // With a token back in place, the missing requests below can only be due to the bell being
    // gone. The 120 seconds leave room for two polls.
    h.session.setAccessToken("A2");
    h.host->showBell = false;
    h.host->invalidate();
    h.settle();
    h.loop.advance(120s);
    EXPECT_EQ(h.transport.countOf("GET", "/notifications/unread-count"), 3u);
}

TEST(NotificationBell, PanelShowsLoadingThenTheListAsText) {
    BellHarness h;
    h.answerCount(2);
    h.event("bell-button", "toggle");
    EXPECT_EQ(h.text("bell-list"), "Lädt...");
    EXPECT_TRUE(h.has("bell-read-all"));
    h.transport.respondTo("GET", "/notifications", 200, kList);
    h.settle();
    EXPECT_EQ(h.itemCount(), 4u);  // malformed elements left out
    EXPECT_NE(h.text("bell-list").find("<b>Neue Staffel</b> von \"Akira\""), std::string::npos);
    const auto& items = h.runtime.findElement("bell-list")->children();
    EXPECT_EQ(*items[0].attribute("class"), "bell-item unread");
    EXPECT_EQ(*items[2].attribute("class"), "bell-item read");
}

TEST(NotificationBell, AFailedListShowsTheEmptyNote) {
    BellHarness h;
    h.answerCount(0);
    EXPECT_FALSE(h.has("bell-panel"));
    h.event("bell-button", "toggle");
    h.transport.respondTo("GET", "/notifications", 500, R"({"message":"kaputt"})");
    h.settle();
    // The server's own message, "kaputt", must not appear.
    EXPECT_EQ(h.text("bell-list"), "Keine Benachrichtigungen.");
    EXPECT_FALSE(h.has("bell-read-all"));
    h.event("bell-button", "toggle");
    EXPECT_FALSE(h.has("bell-panel"));
}

TEST(NotificationBell, ChoosingNotifications) {
    BellHarness h;
    // The count of 2 is traced through the three choices: the read item leaves it at 2, item 2
    // lowers it to 1 and item 1 to 0, which removes the badge.
    h.answerCount(2);
    h.openWith(kList);

    // A read one: nothing sent, panel closed, title opened.
    h.event("bell-list", "choose", {}, "3");
    EXPECT_EQ(h.transport.countOf("PATCH", "/notifications/3/read"), 0u);
    EXPECT_FALSE(h.has("bell-panel"));
    EXPECT_EQ(h.opened, std::vector<std::string>{"30"});

    // An unread one without a title: marked, count lowered, only closed.
    h.openWith(kList);
    h.event("bell-list", "choose", {}, "2");
    EXPECT_TRUE(h.has("bell-panel"));  // waits for the mark
    ASSERT_TRUE(h.transport.respondTo("PATCH", "/notifications/2/read", 500, "{}"));  // failure counts as done
    h.settle();
    EXPECT_FALSE(h.has("bell-panel"));
    EXPECT_EQ(h.text("bell-badge"), "1");
    EXPECT_EQ(h.opened.size(), 1u);

    // An unread one with a title.
    h.openWith(kList);
    h.event("bell-list", "choose", {}, "1");
    ASSERT_TRUE(h.transport.respondTo("PATCH", "/notifications/1/read", 200, "{}"));
    h.settle();
    EXPECT_FALSE(h.has("bell-badge"));
    EXPECT_EQ(h.opened.back(), "12");
}

TEST(NotificationBell, ReadAllMarksTheOpenList) {
    BellHarness h;
    h.answerCount(12);
    EXPECT_EQ(h.text("bell-badge"), "9+");
    h.openWith(kList);
    // Sets the count from 12 straight to 0, although the list holds only four items.
    h.event("bell-read-all", "readAll");
    ASSERT_TRUE(h.transport.respondTo("PATCH", "/notifications/read-all", 200, "{}"));
    h.settle();
    EXPECT_FALSE(h.has("bell-badge"));
    EXPECT_FALSE(h.has("bell-read-all"));
    EXPECT_TRUE(h.has("bell-panel"));
    // No second list is answered here, so the items turn read through the edit of the list already
    // loaded.
    for (const auto& item : h.runtime.findElement("bell-list")->children())
        EXPECT_EQ(*item.attribute("class"), "bell-item read");
}

}
}
