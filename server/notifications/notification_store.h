#pragma once

// Each user's notifications.

#include "server/common/ids.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace soci {
class session;
}

namespace kavrel::server {

class Database;

struct Notification {
    NotificationId id;
    std::string message;
    bool isRead = false;
    std::optional<TitleId> mediaTitleId;
    std::int64_t createdAt = 0;
};

// {id, message, isRead, mediaTitleId (only when set), createdAt (ISO 8601, UTC)}.
nlohmann::json notificationJson(const Notification& notification);

// Adds a notification on the caller's session, as one step of the caller's transaction.
NotificationId insertNotification(soci::session& sql, UserId userId, const std::string& message,
    std::optional<TitleId> mediaTitleId, std::int64_t createdAt);

class NotificationStore {
public:
    // `pageSize`: how many of a user's notifications the list answers at most.
    explicit NotificationStore(Database& database, std::size_t pageSize = 100)
        : m_database(database), m_pageSize(pageSize) {}

    // The user's newest notifications (at most the page size), newest first.
    std::vector<Notification> list(UserId userId);
    std::int64_t unreadCount(UserId userId);
    // Marks one of the user's notifications read; none when the user has no such notification.
    std::optional<Notification> markRead(UserId userId, NotificationId notificationId);
    // Marks all of the user's notifications read; answers how many were unread.
    std::int64_t markAllRead(UserId userId);

    NotificationId add(UserId userId, const std::string& message, std::optional<TitleId> mediaTitleId,
        std::int64_t createdAt);

private:
    Database& m_database;
    std::size_t m_pageSize;
};

} // namespace kavrel::server
