#pragma once

// Each user's notifications.

#include "server/common/ids.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

class NotificationStore {
public:
    explicit NotificationStore(Database& database) : m_database(database) {}

    // The user's notifications, newest first.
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
};

} // namespace kavrel::server
