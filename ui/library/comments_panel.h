#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/kit/view.h"
#include "ui/service/result.h"

namespace kavrel {

struct AppContext;
class ServiceClient;

struct CommentAuthor {
    std::string id;
    std::string username;
    std::optional<std::string> avatarUrl;
};

struct TitleComment {
    std::string id;
    std::string content;
    CommentAuthor user;
};

// GET /media/{id}/comments (public), in the service's order; elements without an id are left out.
void fetchComments(ServiceClient& client, const std::string& titleId, Completion<std::vector<TitleComment>> done);
// POST /media/{id}/comments {content} (authorised); answers the created comment.
void postComment(ServiceClient& client, const std::string& token, const std::string& titleId,
    const std::string& content, Completion<TitleComment> done);
// DELETE /media/{id}/comments/{commentId} (authorised).
void deleteComment(ServiceClient& client, const std::string& token, const std::string& titleId,
    const std::string& commentId, Completion<void> done);

// `text` without blanks at both ends.
std::string trimBlanks(std::string_view text);

// The public comment thread of one title, with a form to add a comment and delete buttons on one's own.
// A panel belongs to one title: a new title means a new panel.
class CommentsPanel final : public kit::View {
public:
    static constexpr std::size_t kMaxLength = 1000;

    CommentsPanel(AppContext& context, std::string mediaTitleId, std::string currentUserId);

    kit::Node render() override;

private:
    void mounted() override;
    void send();
    void remove(const std::string& commentId);

    kit::Node renderComment(const TitleComment& comment);

    AppContext& m_context;
    std::string m_titleId;
    std::string m_currentUserId;

    std::optional<std::vector<TitleComment>> m_comments;
    std::string m_input;
    bool m_sending = false;
    std::optional<std::string> m_error;
};

}
