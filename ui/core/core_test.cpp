#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ui/core/app_view.h"
#include "ui/core/pieces.h"
#include "ui/core/public_user.h"
#include "ui/core/view_harness.h"
#include "ui/kit/html.h"

namespace kavrel {
namespace {

using nlohmann::json;

Result<std::string> readName(const json& answer) {
    if (!answer.is_object() || !answer.contains("name") || !answer["name"].is_string())
        return badAnswer();
    return answer["name"].get<std::string>();
}

Endpoint<std::string> nameOf(const std::string& id, bool needsSignIn) {
    return {needsSignIn ? signedIn("GET", "/names/" + id) : publicGet("/names/" + id), readName};
}

// A view that loads one name and shows it with the shared pieces.
class NameView final : public AppView {
public:
    NameView(AppContext& context, bool needsSignIn) : AppView(context), m_needsSignIn(needsSignIn) { }

    bool show(const std::string& id) { return load(m_name, nameOf(id, m_needsSignIn), "Fehler beim Laden"); }

    kit::Node render() override {
        auto page = kit::div().id("name-page").add(pageHeading(t("library.title"), "name-heading"));
        page.add(errorLine("name-error", m_name.error()));
        if (m_name.loading())
            page.add(loadingLine("name-loading", t("library.loading")));
        if (const std::string* name = m_name.value())
            page.add(kit::p().id("name").text(*name));
        return page;
    }

private:
    void mounted() override { show("1"); }

    bool m_needsSignIn;
    Loadable<std::string> m_name;
};

TEST(Loadable, OnlyTheLatestRequestLandsAndFailuresShowTheMessageOrTheFallback) {
    Loadable<int> value;
    EXPECT_FALSE(value.loaded() || value.loading() || value.error());
    auto first = value.begin();
    auto second = value.begin();
    EXPECT_FALSE(value.finish(first, 1, "Fehler"));
    EXPECT_TRUE(value.loading());
    EXPECT_TRUE(value.finish(second, 2, "Fehler"));
    EXPECT_EQ(*value, 2);

    auto kept = value.begin(Loadable<int>::While::KeepShown);
    EXPECT_EQ(*value, 2);
    value.finish(kept, ServiceError{"", 500}, "Fehler beim Laden");
    EXPECT_EQ(value.error(), "Fehler beim Laden");
    EXPECT_EQ(*value, 2);  // a failed reload keeps what was shown
    value.finish(value.begin(), ServiceError{"Kaputt", 500}, "Fehler beim Laden");
    EXPECT_EQ(value.error(), "Kaputt");
    EXPECT_FALSE(value.loaded());
}

TEST(Loadable, EditingASharedValueLeavesTheOtherHolderAlone) {
    Loadable<std::vector<int>> list;
    list.set({1, 2});
    auto held = list.shared();
    list.edit()->push_back(3);
    EXPECT_EQ(*held, (std::vector<int>{1, 2}));
    EXPECT_EQ(*list, (std::vector<int>{1, 2, 3}));
}

TEST(AppView, LoadsWithTheSessionsTokenAndOnlyTheLatestAnswerLands) {
    ViewHarness h;
    auto& view = h.mount<NameView>(h.context, true);
    ASSERT_EQ(h.transport.requests().size(), 1u);
    EXPECT_EQ(headerValue(h.transport.requests()[0].headers, "Authorization"), "Bearer A1");
    EXPECT_EQ(h.text("name-loading"), "Loading library...");
    view.show("2");
    h.respond("GET", "/names/2", 200, R"({"name":"Zwei"})");
    h.respond("GET", "/names/1", 200, R"({"name":"Eins"})");
    EXPECT_EQ(h.text("name"), "Zwei");
    EXPECT_FALSE(h.has("name-loading"));

    view.show("3");
    h.respond("GET", "/names/3", 200, R"({"other":"shape"})");
    EXPECT_EQ(h.text("name-error"), "Ungültige Antwort des Servers");
    view.show("4");
    h.respond("GET", "/names/4", 503, "");
    EXPECT_EQ(h.text("name-error"), "Fehler 503");
}

TEST(AppView, WithoutATokenASignedInCallSendsNothingAndAPublicOneGoesWithoutBearer) {
    for (bool needsSignIn : {true, false}) {
        SCOPED_TRACE(needsSignIn);
        ViewHarness h;
        h.session.clear();
        auto& view = h.mount<NameView>(h.context, needsSignIn);
        EXPECT_EQ(view.show("2"), !needsSignIn);
        EXPECT_EQ(h.transport.requests().size(), needsSignIn ? 0u : 2u);
        if (!needsSignIn) {
            EXPECT_FALSE(headerValue(h.transport.requests()[0].headers, "Authorization"));
        }
        EXPECT_EQ(h.has("name-loading"), !needsSignIn);
    }
}

TEST(AppView, AnAnswerAfterTheViewIsGoneIsDropped) {
    ViewHarness h;
    h.mount<NameView>(h.context, true);
    h.runtime.mount<NameView>(h.context, true);  // replaces the first view
    h.settle();
    EXPECT_TRUE(h.respond("GET", "/names/1", 200, R"({"name":"Eins"})"));
    EXPECT_FALSE(h.has("name"));  // the second view's request is still open
}

TEST(Pieces, UserAvatarShowsTheImageOrTheUpperCaseInitialAtItsSize) {
    struct Case {
        PublicUser user;
        AvatarSize size;
        std::string expected;
    };
    UserProfile withAvatar;
    withAvatar.avatarUrl = "/uploads/avatars/a.png";
    UserProfile emptyAvatar;
    emptyAvatar.avatarUrl = "";
    const std::vector<Case> cases = {
        {{"1", "éclair", withAvatar}, AvatarSize::Row,
            R"(<div class="avatar avatar-40"><span class="avatar-initial">É</span><img src="http://o.test/uploads/avatars/a.png" alt="éclair" class="avatar-image"></div>)"},
        {{"2", "éclair", emptyAvatar}, AvatarSize::Chip, R"(<div class="avatar avatar-24">É</div>)"},
        {{"3", "юля", std::nullopt}, AvatarSize::List, R"(<div class="avatar avatar-48">Ю</div>)"},
        {{"4", "<b>", std::nullopt}, AvatarSize::Profile, R"(<div class="avatar avatar-80">&lt;</div>)"},
        {{"5", "", std::nullopt}, AvatarSize::Row, R"(<div class="avatar avatar-40"></div>)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kit::toHtml(userAvatar(c.user, c.size, "http://o.test")), c.expected);
}

TEST(Pieces, FirstCharacterKeepsWholeUtf8Sequences) {
    EXPECT_EQ(firstCharacter("Naruto"), "N");
    EXPECT_EQ(firstCharacter("Ärger"), "Ä");
    EXPECT_EQ(firstCharacter("進撃の巨人"), "進");
    EXPECT_EQ(firstCharacter("🎬 Film"), "🎬");
    EXPECT_EQ(firstCharacter(""), "");
    EXPECT_EQ(firstCharacter("\xC3"), "\xC3");  // a cut sequence stays one byte
}

TEST(Pieces, BusyButtonIsDisabledAndShowsItsBusyText) {
    EXPECT_EQ(kit::toHtml(busyButton("send", false, "Senden", "Sendet...")),
        R"(<button type="submit" id="send" class="primary-button">Senden</button>)");
    EXPECT_EQ(kit::toHtml(busyButton("send", true, "Senden")),
        R"(<button type="submit" id="send" class="primary-button" disabled>...</button>)");
    EXPECT_EQ(kit::toHtml(busyButton("send", false, "Senden", {}, true)),
        R"(<button type="submit" id="send" class="primary-button" disabled>Senden</button>)");
    EXPECT_EQ(kit::toHtml(successMark("ok", "Gespeichert")), R"(<span id="ok" class="success">✓ Gespeichert</span>)");
}

TEST(PublicUserRecord, ReadsWhatIsThereAndDefaultsTheRest) {
    auto full = parsePublicUser(json::parse(
        R"({"id": 7, "username": "mika", "profile": {"displayName": "Mika", "bio": "Hi", "avatarUrl": null, "level": 4, "xp": 310}})"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->id, "7");
    ASSERT_TRUE(full->profile);
    EXPECT_EQ(full->profile->displayName, "Mika");
    EXPECT_EQ(full->profile->level, 4);
    EXPECT_FALSE(full->profile->avatarUrl);

    auto bare = parsePublicUser(json::parse(R"({"id": "u1", "profile": "nonsense"})"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->username, "");
    EXPECT_FALSE(bare->profile);
    EXPECT_FALSE(parsePublicUser(json::parse(R"({"username": "no id"})")));
    EXPECT_FALSE(parsePublicUser(json::parse("[]")));
}

}
}
