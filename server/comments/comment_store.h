#pragma once

// The public comment thread of each catalogue title.

#include "server/common/ids.h"
#include "server/users/public_user.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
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

class CommentStore {
public:
    explicit CommentStore(Database& database) : m_database(database) {}

    // Oldest first: a new comment comes last.
    std::vector<TitleComment> list(TitleId titleId);
    std::optional<TitleComment> find(CommentId commentId);
    // The content is trimmed and within limits; the title exists.
    TitleComment add(TitleId titleId, UserId userId, const std::string& content, std::int64_t createdAt);
    void remove(CommentId commentId);

private:
    Database& m_database;
};

} // namespace kavrel::server
