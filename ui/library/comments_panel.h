#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/core/app_view.h"
#include "ui/core/public_user.h"

namespace kavrel {

struct TitleComment {
    std::string id;
    std::string content;
    PublicUser user;  // the author; empty when the service sent none
};

// GET /media/{id}/comments (public), in the service's order; elements without an id are left out.
Endpoint<std::vector<TitleComment>> titleComments(const std::string& titleId);
// POST /media/{id}/comments {content} (signed in); answers the created comment.
Endpoint<TitleComment> postComment(const std::string& titleId, const std::string& content);
// DELETE /media/{id}/comments/{commentId} (signed in).
Endpoint<void> deleteComment(const std::string& titleId, const std::string& commentId);

// The public comment thread of one title, with a form to add a comment and delete buttons on one's own.
// A panel belongs to one title: a new title means a new panel.
class CommentsPanel final : public AppView {
public:
    static constexpr std::size_t kMaxLength = 1000;

    CommentsPanel(AppContext& context, std::string mediaTitleId, std::string currentUserId);

    kit::Node render() override;

private:
    void mounted() override;
    void send();
    void remove(const std::string& commentId);

    kit::Node renderComment(const TitleComment& comment);

    std::string m_titleId;
    std::string m_currentUserId;

    Loadable<std::vector<TitleComment>> m_comments;  // a thread that failed to load shows as empty
    std::string m_input;
    Sending m_post;
    Sending m_delete;
};

}
