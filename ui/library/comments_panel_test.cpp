/*
 * Tests the comment thread on its own, mounted for title 12 and user "7" in a view harness. The
 * first request is the thread itself, at index 0, and a test answers or fails it before working
 * with the list. The cases cover reading and deleting, sending with failures in between, and the
 * letter shown in place of an avatar image.
 */
#include "ui/library/comments_panel.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ui/kit/html.h"
#include "ui/core/view_harness.h"

namespace kavrel {
namespace {

using nlohmann::json;

// Ids come as numbers and as strings and must be treated alike: user 7 is the current user "7".
// The second content holds markup and quotes, and the third element has no id and must not appear.
const char* kThread = R"([
    {"id": 1, "content": "Mine", "user": {"id": 7, "username": "mika", "profile": null}},
    {"id": "2", "content": "<b onclick=\"x()\">Theirs</b> & 'more'", "user": {"id": "8", "username": "jo",
        "profile": {"avatarUrl": "/uploads/avatars/j.png"}}},
    {"content": "no id"}
])";

// The second comment's content as it reads once the JSON escapes are resolved.
const std::string kTheirs = "<b onclick=\"x()\">Theirs</b> & 'more'";

struct CommentsFixture : ::testing::Test {
    ViewHarness h;

    void open() { h.mount<CommentsPanel>(h.context, std::string("12"), std::string("7")); }
    std::vector<std::string> contents() {
        return h.texts("comment-content");
    }
    // Copies what a browser does: the input event updates the view first, then the submit event
    // carries the same text in its form data.
    void send(const std::string& content) {
        h.input("comments-input", "commentInput", content);
        kit::Event form;
        form.form = {{"content", content}};
        h.event("comments-form", "sendComment", form);
    }
};

// The heading has no count before the answer and shows 2 afterwards, because the element without
// an id is not counted.
TEST_F(CommentsFixture, ThreadOwnCommentsDeletableOthersNotAndMarkupShownAsText) {
    open();
    EXPECT_EQ(h.lastPath(), "/media/12/comments");
    // The thread is public, so its request carries no token.
    EXPECT_TRUE(h.transport.requests().back().headers.empty() ||
        h.transport.requests().back().headers.front().name != "Authorization");
    EXPECT_EQ(h.text("comments-title"), "Comments");
    EXPECT_EQ(h.text("comments-loading"), "Loading...");
    h.respond("GET", "/media/12/comments", 200, kThread);
    EXPECT_EQ(h.text("comments-title"), "Comments (2)");
    EXPECT_EQ(contents(), (std::vector<std::string>{"Mine", kTheirs}));
    auto comments = h.tests("comment");
    ASSERT_EQ(comments.size(), 2u);
    std::string html = kit::toHtml(*comments[1]);
    // The markup must be escaped in the HTML, while the text comparison above sees the original
    // characters. The relative avatar path is completed with the service's origin.
    EXPECT_EQ(html.find("<b onclick"), std::string::npos) << html;
    EXPECT_NE(html.find(R"(src="http://service.test/uploads/avatars/j.png")"), std::string::npos) << html;
    // The first author has no profile and therefore no image, so the upper-case first letter of
    // "mika" stands in.
    EXPECT_NE(kit::toHtml(*comments[0]).find(">M</div>"), std::string::npos) << kit::toHtml(*comments[0]);

    auto deletes = h.tests("comment-delete");
    ASSERT_EQ(deletes.size(), 1u);  // only on one's own
    EXPECT_EQ(h.tests("comment-delete", "comments-list").size(), 1u);

    h.click("comments-list", "deleteComment", "2");  // another's comment has no handler: nothing is sent
    // Still only the request for the thread, so the click on the other user's comment sent
    // nothing.
    EXPECT_EQ(h.transport.requests().size(), 1u);
    h.click("comments-list", "deleteComment", "1");
    // Deleting asks for no confirmation; the request goes out at once.
    EXPECT_TRUE(h.page.confirmTexts.empty());
    EXPECT_EQ(h.transport.requests().back().method, "DELETE");
    EXPECT_EQ(h.lastPath(), "/media/12/comments/1");
    h.respond("DELETE", "/media/12/comments/1", 200, "{}");
    EXPECT_EQ(contents(), std::vector<std::string>{kTheirs});
    EXPECT_EQ(h.text("comments-title"), "Comments (1)");
}

TEST_F(CommentsFixture, SendingTrimsAndBlankInputCannotBeSent) {
    open();
    // Fails the thread request. The panel must then show the empty note and a count of 0, and
    // still accept a new comment.
    h.transport.fail(0, "offline");
    h.settle();
    EXPECT_EQ(h.text("comments-empty"), "No comments yet - be the first!");
    EXPECT_EQ(h.text("comments-title"), "Comments (0)");
    EXPECT_EQ(h.attribute("comments-input", "maxlength"), "1000");

    send("   ");
    EXPECT_TRUE(h.disabled("comments-send"));
    // The submit event reaches the view despite the disabled button, so this also checks the guard
    // inside send().
    EXPECT_EQ(h.transport.requests().size(), 1u);

    send("  great show  ");
    EXPECT_EQ(h.lastBody(), R"({"content":"great show"})");
    EXPECT_EQ(h.text("comments-send"), "...");
    h.respond("POST", "/media/12/comments", 400, "");
    EXPECT_EQ(h.text("comments-error"), "Fehler 400");
    // The request had the trimmed text, but the field keeps the blanks, just as they were typed.
    EXPECT_EQ(*h.find("comments-input")->property("value"), "  great show  ");

    // An event without form data falls back on the kept input, so this repeats the failed comment
    // and clears its error.
    h.event("comments-form", "sendComment", {});
    EXPECT_FALSE(h.has("comments-error"));
    h.respond("POST", "/media/12/comments", 201,
        R"({"id": 9, "content": "great show", "user": {"id": "7", "username": "mika"}})");
    // The thread never loaded, so the list holds the new comment alone. Its author is user "7",
    // which is why it can be deleted.
    EXPECT_EQ(contents(), std::vector<std::string>{"great show"});
    EXPECT_EQ(*h.find("comments-input")->property("value"), "");
    EXPECT_EQ(h.tests("comment-delete").size(), 1u);

    h.click("comments-list", "deleteComment", "9");
    h.respond("DELETE", "/media/12/comments/9", 403, R"({"message":"Nicht deiner"})");
    EXPECT_EQ(h.text("comments-error"), "Nicht deiner");
    // A refused deletion leaves the comment in the list.
    EXPECT_EQ(contents(), std::vector<std::string>{"great show"});
}

// The first two names start with letters of two bytes in UTF-8, so taking the first byte or
// upper-casing ASCII alone would fail. A digit has no upper case and stays as it is.
TEST_F(CommentsFixture, TheAvatarLetterIsTheUpperCaseFirstCharacterInAnyScript) {
    open();
    h.respond("GET", "/media/12/comments", 200, R"([
        {"id": 1, "content": "a", "user": {"id": 3, "username": "élodie"}},
        {"id": 2, "content": "b", "user": {"id": 4, "username": "юля"}},
        {"id": 3, "content": "c", "user": {"id": 5, "username": "7even"}}])");
    auto comments = h.tests("comment");
    ASSERT_EQ(comments.size(), 3u);
    // The closing tag is part of each pattern, so the letter must be the last thing in its
    // element, with no more of the name after it.
    const char* letters[] = {">É</div>", ">Ю</div>", ">7</div>"};
    for (std::size_t index = 0; index < comments.size(); ++index)
        EXPECT_NE(kit::toHtml(*comments[index]).find(letters[index]), std::string::npos) << kit::toHtml(*comments[index]);
}

}
}
