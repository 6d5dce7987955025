#pragma once

// The public comment thread of each catalogue title.

#include "server/common/ids.h"
#include "server/common/service_limits.h"
#include "server/common/time.h"
#include "server/users/public_user.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kavrel::server {

class Database;

struct TitleComment {
    CommentId id;
    TitleId mediaTitleId;
    std::string content;
    std::int64_t createdAt = 0;
    PublicUser user;
};

// {id, content, createdAt, user: {id, username, profile}}.
nlohmann::json commentJson(const TitleComment& comment);

// The allowance a comment would exceed: commentsPerMinute or commentsPerDay of its author.
enum class CommentQuota { PerMinute, PerDay };

class CommentStore {
public:
    // The clock must outlive the store.
    explicit CommentStore(Database& database, const ServiceLimits& limits = {}, const Clock& clock = systemClock())
        : m_database(database), m_limits(limits), m_clock(clock) {}

    // The newest commentPageSize comments, oldest first: a new comment comes last.
    std::vector<TitleComment> list(TitleId titleId);
    std::optional<TitleComment> find(CommentId commentId);
    // A comment by the user, written now, unless it exceeds one of the user's allowances, counted
    // from the comments the user has (in the database, so over every instance). The content is
    // trimmed and within limits; the title exists.
    std::variant<TitleComment, CommentQuota> post(TitleId titleId, UserId userId, const std::string& content);
    // Stores a comment as given, outside any allowance (demo data).
    TitleComment add(TitleId titleId, UserId userId, const std::string& content, std::int64_t createdAt);
    void remove(CommentId commentId);

private:
    Database& m_database;
    ServiceLimits m_limits;
    const Clock& m_clock;
};

} // namespace kavrel::server
