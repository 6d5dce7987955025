/*
 * Reads and writes the comment table and turns a comment into its public JSON. Every read goes
 * through one shared SELECT that joins the author and one function that fetches its rows; list and
 * find differ only in the condition and order they add. Both ways of inserting return the comment
 * by reading it back by its new id, so the caller gets it with its author. Only post applies the
 * allowances.
 */
#include "server/comments/comment_store.h"

#include "server/common/time.h"
#include "server/db/bound_query.h"
#include "server/db/database.h"
#include "server/users/user_store.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace kavrel::server {

namespace {

// Starts the query of comments with their authors; the caller adds the condition and the order.
void selectComments(BoundQuery& query) {
    // readComments binds its targets by position, so the columns here and the order there have to
    // change together.
    query << "SELECT c.id, c.media_title_id, c.content, c.created_at, " << PublicUserRow::columns("u")
          << " FROM title_comments c JOIN users u ON u.id = c.user_id";
}

std::vector<TitleComment> readComments(soci::session& sql, BoundQuery& query) {
    // One pair of row buffers, declared before the statement that is bound to them so that they
    // outlive it. Each fetch overwrites them, which is why the loop stores a copy.
    TitleComment comment;
    PublicUserRow author;
    soci::statement statement(sql);
    query.exchangeInto(statement);
    statement.exchange(soci::into(comment.id));
    statement.exchange(soci::into(comment.mediaTitleId));
    statement.exchange(soci::into(comment.content));
    statement.exchange(soci::into(comment.createdAt));
    author.exchangeInto(statement);
    query.execute(statement);
    std::vector<TitleComment> comments;
    while (statement.fetch()) {
        comment.user = author.user();
        comments.push_back(comment);
    }
    return comments;
}

// What a comment shows of its author, and no more: the thread is public, also for a private profile.
nlohmann::json commentAuthorJson(const PublicUser& author) {
    const auto& avatar = author.profile.avatarUrl;
    // An empty avatar address becomes null. Both branches are wrapped as json because the
    // conditional needs a common type.
    return {
        {"id", author.id},
        {"username", author.username},
        {"profile", {{"avatarUrl", avatar.empty() ? nlohmann::json(nullptr) : nlohmann::json(avatar)}}},
    };
}

} // namespace

nlohmann::json commentJson(const TitleComment& comment) {
    return {
        {"id", comment.id},
        {"content", comment.content},
        {"createdAt", formatIsoUtc(comment.createdAt)},
        {"user", commentAuthorJson(comment.user)},
    };
}

std::vector<TitleComment> CommentStore::list(TitleId titleId) {
    BoundQuery query;
    selectComments(query);
    // The inner query picks the newest page, the outer one turns it oldest first. Sorting
    // ascending with the limit directly would return the oldest comments instead. The id settles
    // the order within one second.
    query << " WHERE c.id IN (SELECT id FROM title_comments WHERE media_title_id = " << query.bind(titleId)
          << " ORDER BY created_at DESC, id DESC LIMIT "
          << query.bind(static_cast<std::int64_t>(m_limits.commentPageSize)) << ") ORDER BY c.created_at, c.id";
    auto sql = m_database.session();
    return readComments(*sql, query);
}

std::optional<TitleComment> CommentStore::find(CommentId commentId) {
    BoundQuery query;
    selectComments(query);
    query << " WHERE c.id = " << query.bind(commentId);
    auto sql = m_database.session();
    auto comments = readComments(*sql, query);
    if (comments.empty())
        return std::nullopt;
    return std::move(comments.front());
}

std::variant<TitleComment, CommentQuota> CommentStore::post(
    TitleId titleId, UserId userId, const std::string& content) {
    // Read once, so both windows and the stored time refer to the same moment.
    const auto now = m_clock.nowSeconds();
    const std::int64_t minuteAgo = now - 60;
    const std::int64_t dayAgo = now - 24 * 3600;
    CommentId id;
    {
        auto sql = m_database.session();
        WriteTransaction transaction(*sql, m_database.backend());
        // Taken before counting: otherwise two simultaneous posts by one user could both count 2
        // of 3 and both insert.
        lockUser(*sql, m_database.backend(), userId);
        // One query fills both counts. The CASE has no ELSE, so older rows give NULL, which COUNT
        // skips; the WHERE limits the total to the last day.
        int lastMinute = 0;
        int lastDay = 0;
        *sql << "SELECT COUNT(CASE WHEN created_at > :minuteAgo THEN 1 END), COUNT(*) FROM title_comments "
                "WHERE user_id = :user AND created_at > :dayAgo",
            soci::use(minuteAgo), soci::use(userId), soci::use(dayAgo), soci::into(lastMinute), soci::into(lastDay);
        // The day is tested first, so an author who has used up both is told about the longer
        // wait. With a limit of 5, a count of 5 refuses the sixth comment.
        if (lastDay >= m_limits.commentsPerDay)
            return CommentQuota::PerDay;
        if (lastMinute >= m_limits.commentsPerMinute)
            return CommentQuota::PerMinute;
        *sql << "INSERT INTO title_comments (media_title_id, user_id, content, created_at) "
                "VALUES (:title, :user, :content, :created) RETURNING id",
            soci::use(titleId), soci::use(userId), soci::use(content), soci::use(now), soci::into(id);
        transaction.commit();
    }
    // Runs after the block has released its session, because find opens one of its own.
    auto comment = find(id);
    // Possible if the comment is deleted between the commit and this read.
    if (!comment)
        throw std::runtime_error("a new comment vanished");
    return std::move(*comment);
}

// Takes no lock and counts nothing, and the time may lie in the past. Its rows still count towards
// the author's allowances when post looks at the same window.
TitleComment CommentStore::add(TitleId titleId, UserId userId, const std::string& content, std::int64_t createdAt) {
    CommentId id;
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

// Checks neither owner nor title; the caller has to. An unknown id deletes nothing and is not
// reported.
void CommentStore::remove(CommentId commentId) {
    auto sql = m_database.session();
    *sql << "DELETE FROM title_comments WHERE id = :id", soci::use(commentId);
}

} // namespace kavrel::server
