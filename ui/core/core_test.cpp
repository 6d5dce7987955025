/*
 * Checks the request handling the application's views share, and the small building blocks around
 * it. Three little views each take one path through it: a plain load, a load and a write started
 * by forms, and two loads joined into one value. Their requests stay open until a test responds,
 * so a test decides the order in which answers arrive and whether the view still exists by then.
 * The state holders are also tested alone: starting one gives a number, and finishing with an
 * outdated number changes nothing. The remaining tests compare rendered HTML and parsed records
 * directly.
 */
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

// The order of the checks matters: the const operator[] of the JSON library may only be used for a
// key that exists, so object and key are tested before the type.
Result<std::string> readName(const json& answer) {
    if (!answer.is_object() || !answer.contains("name") || !answer["name"].is_string())
        return badAnswer();
    return answer["name"].get<std::string>();
}

// Path and reader are the same either way; only the need for a token differs, and load() checks it
// before sending.
Endpoint<std::string> nameOf(const std::string& id, bool needsSignIn) {
    return {needsSignIn ? signedIn("GET", "/names/" + id) : publicGet("/names/" + id), readName};
}

// A view that loads one name and shows it with the shared pieces.
class NameView final : public AppView {
public:
    NameView(AppContext& context, bool needsSignIn) : AppView(context), m_needsSignIn(needsSignIn) { }

    // Passes on the result of load(): false means that a token was needed and missing, and m_name
    // is as it was.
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
    // Mounting already asks for /names/1, so tests of this view start with that request open
    // unless the token is missing.
    void mounted() override { show("1"); }

    bool m_needsSignIn;
    Loadable<std::string> m_name;
};

// No reader is given, as the body of the answer does not matter; write() then calls its done
// function without an argument.
Endpoint<void> saveNote(const std::string& text) { return {signedIn("POST", "/notes", json{{"text", text}})}; }

// A view with the shared search form, which loads a name, and a note form that writes through a Sending.
class NoteView final : public AppView {
public:
    explicit NoteView(AppContext& context) : AppView(context) { }

    kit::Node render() override {
        // The form stores the submitted text in m_query before it runs the callback, so submitting
        // "eins" loads /names/eins.
        auto page = kit::div().id("note-page")
                        .add(searchForm({.formId = "find-form", .inputId = "find-input", .submitId = "find-submit",
                                            .placeholder = "Name", .submitText = "Suchen", .busyText = "Sucht...",
                                            .searching = m_found.loading()},
                            m_query, [this] { load(m_found, nameOf(m_query, true), "Suche fehlgeschlagen"); }))
                        .add(errorLine("find-error", m_found.error()));
        if (const std::string* name = m_found.value())
            page.add(kit::p().id("found").text(*name));
        // Typing only updates m_text and sends nothing. Each render feeds m_text back into the
        // field, so clearing the string also empties the input.
        auto note = kit::form().id("note-form").onSubmit("save", [this](const kit::Event&) { save(); })
                        .add(kit::input("text").id("note-input").value(m_text)
                                .onInput("text", [this](const std::string& value) { m_text = value; }))
                        .add(busyButton("note-submit", m_save.sending(), "Speichern", "Speichert..."))
                        .add(errorLine("note-error", m_save.error()));
        if (m_save.done())
            note.add(successMark("note-saved", "Gespeichert"));
        return std::move(page).add(std::move(note)).add(emptyBox("note-empty", "Nichts da"));
    }

    // The text is cleared only after the service accepted the note; a refusal leaves it for
    // another try. Capturing `this` is possible because write() runs its completion only while the
    // view lives.
    bool save() {
        return write(m_save, saveNote(m_text), "Speichern fehlgeschlagen", [this] { m_text.clear(); });
    }

private:
    std::string m_query;
    Loadable<std::string> m_found;
    std::string m_text;
    Sending m_save;
};

// A view that shows two names loaded together as one value.
class PairView final : public AppView {
public:
    explicit PairView(AppContext& context) : AppView(context) { }

    // The combining function gets the names in the order of the endpoints, whichever answer came
    // first. KeepShown leaves the earlier pair on the page during a new load and after a failed
    // one.
    bool show(const std::string& first, const std::string& second) {
        return loadTogether(
            m_pair, "Fehler beim Laden", Loadable<std::string>::While::KeepShown,
            [](std::string one, std::string other) { return one + " & " + other; }, [](bool) { },
            nameOf(first, true), nameOf(second, true));
    }

    kit::Node render() override {
        auto page = kit::div().id("pair-page").add(errorLine("pair-error", m_pair.error()));
        if (const std::string* pair = m_pair.value())
            page.add(kit::p().id("pair").text(*pair));
        return page;
    }

private:
    Loadable<std::string> m_pair;
};

TEST(AppView, ValuesLoadedTogetherLandOnceEveryAnswerIsInAndOnlyTheLatest) {
    ViewHarness h;
    auto& view = h.mount<PairView>(h.context);
    EXPECT_TRUE(view.show("1", "2"));
    h.respond("GET", "/names/1", 200, R"({"name":"Eins"})");
    EXPECT_FALSE(h.has("pair"));  // the second answer is still out
    h.respond("GET", "/names/2", 200, R"({"name":"Zwei"})");
    EXPECT_EQ(h.text("pair"), "Eins & Zwei");

    // Four requests are now open. The load of 5 and 6 ends as a failure because 6 fails, even
    // though 5 was answered well.
    view.show("3", "4");
    view.show("5", "6");
    h.respond("GET", "/names/5", 200, R"({"name":"Fünf"})");
    h.respond("GET", "/names/6", 503, "");
    h.respond("GET", "/names/3", 200, R"({"name":"Drei"})");
    // Only now does the earlier load have both its answers; it tries to land with an outdated
    // number and is dropped.
    h.respond("GET", "/names/4", 200, R"({"name":"Vier"})");
    EXPECT_EQ(h.text("pair-error"), "Fehler 503");  // the later load's failure, not the earlier load's answer
    EXPECT_EQ(h.text("pair"), "Eins & Zwei");      // a failure keeps what was shown

    h.session.clear();
    EXPECT_FALSE(view.show("7", "8"));
    // The token is checked before the first of the joined requests, so not even one of them goes
    // out.
    EXPECT_EQ(h.transport.countOf("GET", "/names/7"), 0u);
}

TEST(Sending, OnlyTheLatestWriteLandsAndClearingKeepsAWriteUnderWay) {
    Sending write;
    EXPECT_EQ(write.state(), Sending::State::Idle);
    auto first = write.begin();
    auto second = write.begin();
    // The first number is outdated once the second write has begun: finish() returns false, and
    // neither the state nor the error changes.
    EXPECT_FALSE(write.finish(first, Result<void>(ServiceError{"Alt", 400}), "Fehler"));
    EXPECT_TRUE(write.sending());
    EXPECT_FALSE(write.error());
    write.clear();
    EXPECT_TRUE(write.sending());
    // Shows two things: clear() did not make the number of the running write invalid, and an error
    // without a message takes the fallback.
    EXPECT_TRUE(write.finish(second, Result<int>(ServiceError{"", 500}), "Speichern fehlgeschlagen"));
    EXPECT_EQ(write.state(), Sending::State::Failed);
    EXPECT_EQ(write.error(), "Speichern fehlgeschlagen");
    // begin() is evaluated as an argument, so this write starts and ends in one line. Its success
    // also removes the error of the write before.
    EXPECT_TRUE(write.finish(write.begin(), Result<int>(3), "Fehler"));
    EXPECT_TRUE(write.done());
    EXPECT_FALSE(write.error());
    // With no write under way clear() does return to Idle, unlike the call above.
    write.clear();
    EXPECT_EQ(write.state(), Sending::State::Idle);
}

TEST(AppView, ARefusedWriteKeepsTheFormsTextAndShowsWhy) {
    ViewHarness h;
    h.mount<NoteView>(h.context);
    h.input("note-input", "text", "Hallo");
    h.event("note-form", "save");
    EXPECT_EQ(json::parse(h.lastBody()), (json{{"text", "Hallo"}}));
    EXPECT_TRUE(h.disabled("note-submit"));
    EXPECT_EQ(h.text("note-submit"), "Speichert...");
    h.respond("POST", "/notes", 400, R"({"message":"Zu kurz"})");
    EXPECT_EQ(h.text("note-error"), "Zu kurz");
    // The field keeps "Hallo" because a refused write does not run the function that clears
    // m_text.
    EXPECT_EQ(*h.find("note-input")->property("value"), "Hallo");
    EXPECT_FALSE(h.disabled("note-submit"));
    EXPECT_FALSE(h.has("note-saved"));

    h.event("note-form", "save");
    EXPECT_FALSE(h.has("note-error"));  // a new write forgets the last refusal
    h.respond("POST", "/notes", 200, "{}");
    EXPECT_EQ(h.text("note-saved"), "✓ Gespeichert");
    // Emptied by the done function in save(), which the re-render then brings to the page.
    EXPECT_EQ(*h.find("note-input")->property("value"), "");
}

TEST(AppView, AWriteAnsweredAfterTheViewIsGoneLandsNowhereAndNoneGoesOutSignedOut) {
    ViewHarness h;
    auto& first = h.mount<NoteView>(h.context);
    h.input("note-input", "text", "Hallo");
    EXPECT_TRUE(first.save());
    // `first` must not be used after this, since its view has been replaced.
    h.runtime.mount<NoteView>(h.context);  // replaces the first view
    h.settle();
    // The request is still open and can be answered; what is dropped is the completion that
    // belonged to the replaced view.
    EXPECT_TRUE(h.respond("POST", "/notes", 200, "{}"));
    EXPECT_FALSE(h.has("note-saved"));
    EXPECT_FALSE(h.disabled("note-submit"));

    ViewHarness signedOut;
    // Cleared before mounting, so the view never has a token.
    signedOut.session.clear();
    auto& view = signedOut.mount<NoteView>(signedOut.context);
    EXPECT_FALSE(view.save());
    EXPECT_TRUE(signedOut.transport.requests().empty());
    // write() returns before it calls begin(), so the button does not stay busy waiting for an
    // answer that cannot come.
    EXPECT_FALSE(signedOut.disabled("note-submit"));
}

TEST(Pieces, SearchFormLoadsTheSubmittedTextAndAFailedLoadShowsTheMessage) {
    ViewHarness h;
    h.mount<NoteView>(h.context);
    EXPECT_EQ(h.attribute("find-input", "placeholder"), "Name");
    EXPECT_EQ(h.attribute("find-input", "autofocus"), "");
    // The typed "ei" and the submitted "eins" differ, so the path below shows that the form's
    // field wins over the earlier input.
    h.input("find-input", "query", "ei");
    kit::Event submitted;
    submitted.form = {{"q", "eins"}};
    h.event("find-form", "search", submitted);
    EXPECT_EQ(h.lastPath(), "/names/eins");
    EXPECT_EQ(h.text("find-submit"), "Sucht...");
    EXPECT_TRUE(h.disabled("find-submit"));
    h.respond("GET", "/names/eins", 200, R"({"name":"Eins"})");
    EXPECT_EQ(h.text("found"), "Eins");

    h.event("find-form", "search");  // without the field the typed text stays
    EXPECT_EQ(h.lastPath(), "/names/eins");
    // Without a body the message is made from the status, and the callback's fallback text is not
    // used.
    h.respond("GET", "/names/eins", 404, "");
    EXPECT_EQ(h.text("find-error"), "Fehler 404");
    EXPECT_EQ(h.text("find-submit"), "Suchen");
    EXPECT_EQ(*h.find("find-input")->property("value"), "eins");
}

TEST(Loadable, OnlyTheLatestRequestLandsAndFailuresShowTheMessageOrTheFallback) {
    Loadable<int> value;
    EXPECT_FALSE(value.loaded() || value.loading() || value.error());
    auto first = value.begin();
    auto second = value.begin();
    // Outdated by the second begin(): the value 1 is refused and the load goes on.
    EXPECT_FALSE(value.finish(first, 1, "Fehler"));
    EXPECT_TRUE(value.loading());
    EXPECT_TRUE(value.finish(second, 2, "Fehler"));
    EXPECT_EQ(*value, 2);

    // KeepShown keeps 2 readable while the reload runs.
    auto kept = value.begin(Loadable<int>::While::KeepShown);
    EXPECT_EQ(*value, 2);
    value.finish(kept, ServiceError{"", 500}, "Fehler beim Laden");
    EXPECT_EQ(value.error(), "Fehler beim Laden");
    EXPECT_EQ(*value, 2);  // a failed reload keeps what was shown
    // begin() without a mode clears the shown value, so this failure leaves nothing, whereas the
    // one above left 2 in place.
    value.finish(value.begin(), ServiceError{"Kaputt", 500}, "Fehler beim Laden");
    EXPECT_EQ(value.error(), "Kaputt");
    EXPECT_FALSE(value.loaded());

    auto forgotten = value.begin();
    // Unlike clear() of a Sending, reset() also gives up the load under way: its number is
    // outdated and the 5 is refused.
    value.reset();
    EXPECT_FALSE(value.finish(forgotten, 5, "Fehler"));
    EXPECT_FALSE(value.loaded() || value.loading() || value.error());
}

TEST(Loadable, EditingASharedValueLeavesTheOtherHolderAlone) {
    Loadable<std::vector<int>> list;
    list.set({1, 2});
    // A second holder of the value, which makes edit() work on a copy. Without that, `held` would
    // see the 3 as well.
    auto held = list.shared();
    list.edit()->push_back(3);
    EXPECT_EQ(*held, (std::vector<int>{1, 2}));
    EXPECT_EQ(*list, (std::vector<int>{1, 2, 3}));
}

TEST(AppView, LoadsWithTheSessionsTokenAndOnlyTheLatestAnswerLands) {
    ViewHarness h;
    auto& view = h.mount<NameView>(h.context, true);
    // Already sent by mounting, before the test asked for anything.
    ASSERT_EQ(h.transport.requests().size(), 1u);
    EXPECT_EQ(headerValue(h.transport.requests()[0].headers, "Authorization"), "Bearer A1");
    EXPECT_EQ(h.text("name-loading"), "Loading library...");
    // Begun while /names/1 is still open, which makes that answer outdated whenever it comes.
    view.show("2");
    h.respond("GET", "/names/2", 200, R"({"name":"Zwei"})");
    h.respond("GET", "/names/1", 200, R"({"name":"Eins"})");
    EXPECT_EQ(h.text("name"), "Zwei");
    EXPECT_FALSE(h.has("name-loading"));

    view.show("3");
    // Valid JSON without "name": readName() refuses it, and the view shows the text of
    // badAnswer().
    h.respond("GET", "/names/3", 200, R"({"other":"shape"})");
    EXPECT_EQ(h.text("name-error"), "Ungültige Antwort des Servers");
    view.show("4");
    h.respond("GET", "/names/4", 503, "");
    EXPECT_EQ(h.text("name-error"), "Fehler 503");
}

TEST(AppView, WithoutATokenASignedInCallSendsNothingAndAPublicOneGoesWithoutBearer) {
    // The same steps run with and without the need for a token; SCOPED_TRACE names the round in a
    // failure message.
    for (bool needsSignIn : {true, false}) {
        SCOPED_TRACE(needsSignIn);
        ViewHarness h;
        h.session.clear();
        auto& view = h.mount<NameView>(h.context, needsSignIn);
        EXPECT_EQ(view.show("2"), !needsSignIn);
        // The public view sends two requests, one on mounting and one from show("2"); the other
        // view sends none.
        EXPECT_EQ(h.transport.requests().size(), needsSignIn ? 0u : 2u);
        if (!needsSignIn) {
            EXPECT_FALSE(headerValue(h.transport.requests()[0].headers, "Authorization"));
        }
        // A load that was not sent never calls begin(), so no loading line is left standing.
        EXPECT_EQ(h.has("name-loading"), !needsSignIn);
    }
}

TEST(AppView, AnAnswerAfterTheViewIsGoneIsDropped) {
    ViewHarness h;
    h.mount<NameView>(h.context, true);
    // Both views ask for /names/1 when mounted, so two equal requests are open, and the one
    // answered below belongs to the first view.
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
    // An empty address is treated like a missing one and gives the initial.
    UserProfile emptyAvatar;
    emptyAvatar.avatarUrl = "";
    // With an image the initial stays in a span of its own in front of it; without one it is the
    // plain text of the box. Upper-casing goes beyond ASCII, as "é" and "ю" show, and an empty
    // user name gives an empty box.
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

// One character means one whole UTF-8 sequence: one byte for "N", two for "Ä", three for "進" and
// four for the emoji.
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
    // Busy without a busy text shows "...".
    EXPECT_EQ(kit::toHtml(busyButton("send", true, "Senden")),
        R"(<button type="submit" id="send" class="primary-button" disabled>...</button>)");
    // The last argument disables the button without making it busy, so it keeps its normal text.
    EXPECT_EQ(kit::toHtml(busyButton("send", false, "Senden", {}, true)),
        R"(<button type="submit" id="send" class="primary-button" disabled>Senden</button>)");
    EXPECT_EQ(kit::toHtml(successMark("ok", "Gespeichert")), R"(<span id="ok" class="success">✓ Gespeichert</span>)");
}

TEST(Pieces, EmptyBoxShowsItsTextAndAnOptionalHint) {
    EXPECT_EQ(kit::toHtml(emptyBox("none", "Nichts <da>")), R"(<div id="none" class="empty-box">Nichts &lt;da&gt;</div>)");
    // With a hint the text moves into a paragraph with an id derived from the box's, here
    // "none-text"; without one it is the bare content of the box.
    EXPECT_EQ(kit::toHtml(emptyBox("none", "Leer", "Füge etwas hinzu")),
        R"(<div id="none" class="empty-box"><p id="none-text">Leer</p><p class="hint">Füge etwas hinzu</p></div>)");
}

TEST(Pieces, FirstErrorIsTheFirstFailureInTheOrderGiven) {
    // `none` holds no error and is passed over; among the others the place in the list decides.
    const std::optional<std::string> none, save = "Speichern fehlgeschlagen", load = "Fehler beim Laden";
    EXPECT_EQ(firstError({&none, &save, &load}), save);
    EXPECT_EQ(firstError({&load, &save}), load);
    EXPECT_FALSE(firstError({&none, &none}));
}

TEST(PublicUserRecord, ReadsWhatIsThereAndDefaultsTheRest) {
    // The numeric id 7 is read as the text "7", and a null avatarUrl counts as absent.
    auto full = parsePublicUser(json::parse(
        R"({"id": 7, "username": "mika", "profile": {"displayName": "Mika", "bio": "Hi", "avatarUrl": null, "level": 4, "xp": 310}})"));
    ASSERT_TRUE(full);
    EXPECT_EQ(full->id, "7");
    ASSERT_TRUE(full->profile);
    EXPECT_EQ(full->profile->displayName, "Mika");
    EXPECT_EQ(full->profile->level, 4);
    EXPECT_FALSE(full->profile->avatarUrl);

    // A profile that is not an object is dropped without refusing the user, and a missing user
    // name becomes empty.
    auto bare = parsePublicUser(json::parse(R"({"id": "u1", "profile": "nonsense"})"));
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->username, "");
    EXPECT_FALSE(bare->profile);
    // The id is the one field required here: a record without it is refused, and so is anything
    // that is not an object, such as a list.
    EXPECT_FALSE(parsePublicUser(json::parse(R"({"username": "no id"})")));
    EXPECT_FALSE(parsePublicUser(json::parse("[]")));
}

}
}
