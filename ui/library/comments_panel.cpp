/*
 * Shows the comments of one title and lets a user add comments and delete their own. The endpoint
 * functions pair a request with the reader that turns its JSON into comments; the panel loads the
 * thread on mounting and sends the writes. After a successful write the list held in memory is
 * changed directly, so the thread is not requested again. The text field is mirrored in m_input,
 * which both the send button and the submit handler rely on.
 */
#include "ui/library/comments_panel.h"

#include <nlohmann/json.hpp>

#include "common/text_rules.h"
#include "ui/core/pieces.h"
#include "ui/service/json_fields.h"
#include "ui/service/query_string.h"

namespace kavrel {

using namespace kit;
using nlohmann::json;

namespace {

// The id is encoded so that a character such as "/" in it stays inside its path segment.
std::string commentsPath(const std::string& titleId) { return "/media/" + encodeUriComponent(titleId) + "/comments"; }

// Only the id is required, because it serves as render key and delete target. Missing content
// becomes an empty text.
std::optional<TitleComment> parseComment(const json& record) {
    auto id = idField(record, "id");
    if (!id)
        return std::nullopt;
    TitleComment comment;
    comment.id = std::move(*id);
    comment.content = stringField(record, "content").value_or("");
    if (const json* user = objectField(record, "user")) {
        // When the user record cannot be read as a whole, the name alone is kept. Such a comment
        // still shows its author but has no author id to match, so it gets no delete button.
        if (auto author = parsePublicUser(*user))
            comment.user = std::move(*author);
        else
            comment.user.username = stringField(*user, "username").value_or("");
    }
    return comment;
}

// An answer that is no array fails as a whole, while a single unreadable element is just dropped:
// three elements, one of them without an id, give two comments.
Result<std::vector<TitleComment>> readThread(const json& answer) {
    if (!answer.is_array())
        return badAnswer();
    std::vector<TitleComment> comments;
    for (const auto& item : answer) {
        if (auto comment = parseComment(item))
            comments.push_back(std::move(*comment));
    }
    return comments;
}

// Stricter than readThread(): here the one record is the whole answer, so a missing id is an
// error.
Result<TitleComment> readComment(const json& answer) {
    auto comment = parseComment(answer);
    if (!comment)
        return badAnswer();
    return std::move(*comment);
}

}

Endpoint<std::vector<TitleComment>> titleComments(const std::string& titleId) {
    return {publicGet(commentsPath(titleId)), readThread};
}

Endpoint<TitleComment> postComment(const std::string& titleId, const std::string& content) {
    return {signedIn("POST", commentsPath(titleId), json{{"content", content}}), readComment};
}

Endpoint<void> deleteComment(const std::string& titleId, const std::string& commentId) {
    return {signedIn("DELETE", commentsPath(titleId) + "/" + encodeUriComponent(commentId))};
}

CommentsPanel::CommentsPanel(AppContext& context, std::string mediaTitleId, std::string currentUserId)
    : AppView(context), m_titleId(std::move(mediaTitleId)), m_currentUserId(std::move(currentUserId)) { }

void CommentsPanel::mounted() {
    // The fallback text is empty because render() never shows the load error; a failed thread
    // looks like an empty one.
    load(m_comments, titleComments(m_titleId), "");
}

// Sends a trimmed copy and leaves m_input as typed, so after a failure the user finds the text
// unchanged. Blank text, or a post still on its way, sends nothing.
void CommentsPanel::send() {
    std::string content = trimBlanks(m_input);
    if (content.empty() || m_post.sending())
        return;
    // The error line prefers the delete error, so an old one would hide a failure of this post.
    m_delete.clearError();
    write(m_post, postComment(m_titleId, content), "Kommentar fehlgeschlagen", [this](TitleComment comment) {
        // After a failed load there is no list to append to. Starting an empty one makes edit()
        // usable and lets the new comment appear.
        if (!m_comments.loaded())
            m_comments.set({});
        m_comments.edit()->push_back(std::move(comment));
        m_input.clear();
    });
}

// The id is captured by value because the answer comes later. The comment is then looked up by id,
// not by position, as the list may have changed in the meantime. It stays visible until the
// service has confirmed the deletion.
void CommentsPanel::remove(const std::string& commentId) {
    write(m_delete, deleteComment(m_titleId, commentId), "Löschen fehlgeschlagen", [this, commentId] {
        if (auto* comments = m_comments.edit())
            std::erase_if(*comments, [&](const TitleComment& comment) { return comment.id == commentId; });
    });
}

Node CommentsPanel::render() {
    std::string heading = t("comments.title");
    // No number is shown while loading, since it is not known yet; a failed load counts as 0.
    if (m_comments.loaded() || m_comments.error())
        heading += " (" + std::to_string(m_comments.loaded() ? m_comments->size() : 0) + ")";

    // The submit handler takes the text from the form event if there is any; an empty field leaves
    // m_input as it is. The button is disabled by the same trimming that send() applies, so both
    // agree on what is blank.
    auto sendForm = form()
                        .id("comments-form")
                        .cls("comments-form")
                        .onSubmit("sendComment", [this](const Event& event) {
                            if (auto typed = event.field("content"); !typed.empty())
                                m_input = std::string(typed);
                            send();
                        })
                        .add(input("text")
                                .id("comments-input")
                                .attr("name", "content")
                                .attr("maxlength", std::to_string(kMaxLength))
                                .attr("placeholder", t("comments.placeholder"))
                                .value(m_input)
                                .onInput("commentInput", [this](const std::string& value) { m_input = value; }))
                        .add(busyButton("comments-send", m_post.sending(), t("comments.send"), "...",
                            trimBlanks(m_input).empty()));

    auto panel = div().id("comments").cls("comments-panel")
                     .add(h2().id("comments-title").cls("section-title").text(std::move(heading)))
                     .add(std::move(sendForm))
                     .add(errorLine("comments-error", m_delete.error() ? m_delete.error() : m_post.error()));
    if (!m_comments.loaded() && !m_comments.error())
        return std::move(panel).add(loadingLine("comments-loading", t("comments.loading")));
    // Loading was dealt with above, so a thread that is not loaded here has failed. Testing this
    // first also keeps the dereference after it valid.
    if (!m_comments.loaded() || m_comments->empty())
        return std::move(panel).add(emptyNote("comments-empty", t("comments.empty")));
    return std::move(panel).add(div().id("comments-list").cls("comments-list").add(each(*m_comments,
        [this](const TitleComment& comment) { return renderComment(comment); })));
}

Node CommentsPanel::renderComment(const TitleComment& comment) {
    auto header = div().cls("comment-header")
                      .add(span().cls("comment-author").test("comment-author").text(comment.user.username));
    // The test for an empty user id matters: without it, a visitor with no id would match comments
    // whose author id is empty too.
    if (!m_currentUserId.empty() && comment.user.id == m_currentUserId) {
        header.add(button()
                .cls("link-button danger")
                .test("comment-delete")
                .onClick("deleteComment", comment.id, [this, id = comment.id] { remove(id); })
                .text(t("comments.delete")));
    }
    // The comment id as key lets a row keep its identity when another one is removed.
    return div()
        .key(comment.id)
        .cls("comment")
        .test("comment")
        .attr("data-comment-id", comment.id)
        .add(userAvatar(comment.user, AvatarSize::Row, origin()))
        .add(div().cls("comment-body")
                .add(std::move(header))
                .add(p().cls("comment-content").test("comment-content").text(comment.content)));
}

}
