#include "server/comments/comment_store.h"

#include "server/common/time.h"
#include "server/db/database.h"
#include "server/db/soci.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace kavrel::server {

namespace {

constexpr const char* kCommentSelect =
    "SELECT c.id, c.media_title_id, c.content, c.created_at, u.id, u.username, u.display_name, u.avatar_url "
    "FROM title_comments c JOIN users u ON u.id = c.user_id ";

} // namespace

nlohmann::json commentJson(const TitleComment& comment) {
    return {
        {"id", std::to_string(comment.id)},
        {"content", comment.content},
        {"createdAt", formatIsoUtc(comment.createdAt)},
        {"user", publicUserJson(comment.user)},
    };
}

std::vector<TitleComment> CommentStore::list(std::int64_t titleId) {
    auto sql = m_database.session();
    TitleComment row;
    soci::statement statement = (sql->prepare << kCommentSelect
                                              << "WHERE c.media_title_id = :title ORDER BY c.created_at, c.id",
        soci::use(titleId), soci::into(row.id), soci::into(row.mediaTitleId), soci::into(row.content),
        soci::into(row.createdAt), soci::into(row.user.id), soci::into(row.user.username),
        soci::into(row.user.displayName), soci::into(row.user.avatarUrl));
    statement.execute();
    std::vector<TitleComment> comments;
    while (statement.fetch())
        comments.push_back(row);
    return comments;
}

std::optional<TitleComment> CommentStore::find(std::int64_t commentId) {
    auto sql = m_database.session();
    TitleComment row;
    *sql << kCommentSelect << "WHERE c.id = :id", soci::use(commentId), soci::into(row.id),
        soci::into(row.mediaTitleId), soci::into(row.content), soci::into(row.createdAt), soci::into(row.user.id),
        soci::into(row.user.username), soci::into(row.user.displayName), soci::into(row.user.avatarUrl);
    if (!sql->got_data())
        return std::nullopt;
    return row;
}

TitleComment CommentStore::add(
    std::int64_t titleId, std::int64_t userId, const std::string& content, std::int64_t createdAt) {
    std::int64_t id = 0;
    {
        auto sql = m_database.session();
        *sql << "INSERT INTO title_comments (media_title_id, user_id, content, created_at) "
                "VALUES (:title, :user, :content, :created) RETURNING id",
            soci::use(titleId), soci::use(userId), soci::use(content), soci::use(createdAt), soci::into(id);
    }
    auto comment = find(id);
    if (!comment)
        throw std::runtime_error("a new comment vanished");
    return *comment;
}

void CommentStore::remove(std::int64_t commentId) {
    auto sql = m_database.session();
    *sql << "DELETE FROM title_comments WHERE id = :id", soci::use(commentId);
}

} // namespace kavrel::server
