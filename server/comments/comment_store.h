#pragma once

// The public comment thread of each catalogue title.

#include "server/users/user_store.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::server {

class Database;

struct TitleComment {
    std::int64_t id = 0;
    std::int64_t mediaTitleId = 0;
    std::string content;
    std::int64_t createdAt = 0;
    PublicUser user;
};

// {id, content, createdAt, user: {id, username, profile: {displayName, avatarUrl}}}.
nlohmann::json commentJson(const TitleComment& comment);

class CommentStore {
public:
    explicit CommentStore(Database& database) : m_database(database) {}

    // Oldest first: a new comment comes last.
    std::vector<TitleComment> list(std::int64_t titleId);
    std::optional<TitleComment> find(std::int64_t commentId);
    // The content is trimmed and within limits; the title exists.
    TitleComment add(std::int64_t titleId, std::int64_t userId, const std::string& content, std::int64_t createdAt);
    void remove(std::int64_t commentId);

private:
    Database& m_database;
};

} // namespace kavrel::server
