#include "ui/library/comments_panel.h"

#include <glib.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "ui/app/app_context.h"
#include "ui/app/language_context.h"
#include "ui/library/media_records.h"
#include "ui/service/json_fields.h"
#include "ui/service/query_string.h"
#include "ui/service/service_client.h"
#include "ui/service/service_origin.h"
#include "ui/service/session.h"

namespace kavrel {

using namespace kit;
using nlohmann::json;

namespace {

const ServiceError kBadAnswer{"Ungültige Antwort des Servers", std::nullopt};

std::string commentsPath(const std::string& titleId) {
    return "/media/" + encodeUriComponent(titleId) + "/comments";
}

RequestOptions authed(const std::string& token, std::string method) {
    RequestOptions options;
    options.method = std::move(method);
    options.headers.push_back(bearer(token));
    return options;
}

std::optional<TitleComment> parseComment(const json& record) {
    auto id = idField(record, "id");
    if (!id)
        return std::nullopt;
    TitleComment comment;
    comment.id = std::move(*id);
    comment.content = stringField(record, "content").value_or("");
    if (const json* user = objectField(record, "user")) {
        comment.user.id = idField(*user, "id").value_or("");
        comment.user.username = stringField(*user, "username").value_or("");
        if (const json* profile = objectField(*user, "profile"))
            comment.user.avatarUrl = stringField(*profile, "avatarUrl");
    }
    return comment;
}

std::string avatarLetter(const std::string& username) {
    std::string letter = firstCharacter(username);
    if (letter.empty() || !g_utf8_validate(letter.data(), static_cast<gssize>(letter.size()), nullptr))
        return letter;
    char upper[6] = {};
    auto length = g_unichar_to_utf8(g_unichar_toupper(g_utf8_get_char(letter.c_str())), upper);
    return std::string(upper, static_cast<std::size_t>(length));
}

}

void fetchComments(ServiceClient& client, const std::string& titleId, Completion<std::vector<TitleComment>> done) {
    client.sendWithRefresh(commentsPath(titleId), RequestOptions{}, [done = std::move(done)](Result<json> result) {
        if (!result)
            return done(result.error());
        if (!result->is_array())
            return done(kBadAnswer);
        std::vector<TitleComment> comments;
        for (const auto& item : *result) {
            if (auto comment = parseComment(item))
                comments.push_back(std::move(*comment));
        }
        done(std::move(comments));
    });
}

void postComment(ServiceClient& client, const std::string& token, const std::string& titleId,
    const std::string& content, Completion<TitleComment> done) {
    auto options = authed(token, "POST");
    options.body = bodyText(json{{"content", content}});
    client.sendWithRefresh(commentsPath(titleId), std::move(options), [done = std::move(done)](Result<json> result) {
        if (!result)
            return done(result.error());
        auto comment = parseComment(*result);
        if (!comment)
            return done(kBadAnswer);
        done(std::move(*comment));
    });
}

void deleteComment(ServiceClient& client, const std::string& token, const std::string& titleId,
    const std::string& commentId, Completion<void> done) {
    client.sendWithRefresh(commentsPath(titleId) + "/" + encodeUriComponent(commentId), authed(token, "DELETE"),
        [done = std::move(done)](Result<json> result) {
            if (!result)
                return done(result.error());
            done({});
        });
}

namespace {

// White space beyond ASCII, encoded: what the service also trims.
constexpr std::string_view kUnicodeBlanks[] = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005",
    "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

// The length of the blank that starts (front) or ends (!front) the text; 0 when none.
std::size_t blankAt(std::string_view text, bool front) {
    if (text.empty())
        return 0;
    if (std::string_view(" \t\n\r\f\v").find(front ? text.front() : text.back()) != std::string_view::npos)
        return 1;
    for (auto blank : kUnicodeBlanks) {
        if (front ? text.starts_with(blank) : text.ends_with(blank))
            return blank.size();
    }
    return 0;
}

}

std::string trimBlanks(std::string_view text) {
    while (auto length = blankAt(text, true))
        text.remove_prefix(length);
    while (auto length = blankAt(text, false))
        text.remove_suffix(length);
    return std::string(text);
}

CommentsPanel::CommentsPanel(AppContext& context, std::string mediaTitleId, std::string currentUserId)
    : m_context(context), m_titleId(std::move(mediaTitleId)), m_currentUserId(std::move(currentUserId)) { }

void CommentsPanel::mounted() {
    fetchComments(m_context.client, m_titleId, guard([this](Result<std::vector<TitleComment>> comments) {
        m_comments = comments ? std::move(*comments) : std::vector<TitleComment>{};
    }));
}

void CommentsPanel::send() {
    auto token = m_context.session.accessToken();
    std::string content = trimBlanks(m_input);
    if (!token || content.empty() || m_sending)
        return;
    m_error.reset();
    m_sending = true;
    postComment(m_context.client, *token, m_titleId, content, guard([this](Result<TitleComment> comment) {
        if (comment) {
            if (!m_comments)
                m_comments.emplace();
            m_comments->push_back(std::move(*comment));
            m_input.clear();
        } else {
            m_error = messageOr(comment.error(), "Kommentar fehlgeschlagen");
        }
        m_sending = false;
    }));
}

void CommentsPanel::remove(const std::string& commentId) {
    auto token = m_context.session.accessToken();
    if (!token)
        return;
    deleteComment(m_context.client, *token, m_titleId, commentId, guard([this, commentId](Result<void> result) {
        if (!result) {
            m_error = messageOr(result.error(), "Löschen fehlgeschlagen");
            return;
        }
        if (m_comments) {
            std::erase_if(*m_comments, [&](const TitleComment& comment) { return comment.id == commentId; });
        }
    }));
}

Node CommentsPanel::render() {
    const LanguageContext& language = m_context.language();
    std::string heading = language.t("comments.title");
    if (m_comments)
        heading += " (" + std::to_string(m_comments->size()) + ")";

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
                                .attr("placeholder", language.t("comments.placeholder"))
                                .value(m_input)
                                .onInput("commentInput", [this](const std::string& value) { m_input = value; }))
                        .add(button()
                                .attr("type", "submit")
                                .id("comments-send")
                                .cls("primary-button")
                                .flag("disabled", m_sending || trimBlanks(m_input).empty())
                                .text(m_sending ? std::string("...") : language.t("comments.send")));

    auto panel = div().id("comments").cls("comments-panel")
                     .add(h2().id("comments-title").cls("section-title").text(std::move(heading)))
                     .add(std::move(sendForm));
    if (m_error)
        panel = std::move(panel).add(p().id("comments-error").cls("error-text").text(*m_error));
    if (!m_comments)
        return std::move(panel).add(p().id("comments-loading").cls("muted pulse").text(language.t("comments.loading")));
    if (m_comments->empty())
        return std::move(panel).add(p().id("comments-empty").cls("muted").text(language.t("comments.empty")));
    std::vector<Node> boxes;
    boxes.reserve(m_comments->size());
    for (const auto& comment : *m_comments)
        boxes.push_back(renderComment(comment));
    return std::move(panel).add(div().id("comments-list").cls("comments-list").add(std::move(boxes)));
}

Node CommentsPanel::renderComment(const TitleComment& comment) {
    auto avatar = div().cls("avatar");
    std::optional<std::string> address =
        comment.user.avatarUrl ? imageUrl(*comment.user.avatarUrl, m_context.client.origin()) : std::nullopt;
    if (address)
        avatar = std::move(avatar).add(img(*address, comment.user.username).cls("avatar-image"));
    else
        avatar = std::move(avatar).text(avatarLetter(comment.user.username));

    auto header = div().cls("comment-header").add(span().cls("comment-author").test("comment-author").text(comment.user.username));
    if (!m_currentUserId.empty() && comment.user.id == m_currentUserId) {
        header = std::move(header).add(button()
                .cls("link-button danger")
                .test("comment-delete")
                .onClick("deleteComment", comment.id, [this, id = comment.id] { remove(id); })
                .text(m_context.language().t("comments.delete")));
    }
    return div()
        .key(comment.id)
        .cls("comment")
        .test("comment")
        .attr("data-comment-id", comment.id)
        .add(std::move(avatar))
        .add(div().cls("comment-body")
                .add(std::move(header))
                .add(p().cls("comment-content").test("comment-content").text(comment.content)));
}

}
