#pragma once

// Each user's notifications.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::server {

class Database;

struct Notification {
    std::int64_t id = 0;
    std::string message;
    bool isRead = false;
    std::optional<std::int64_t> mediaTitleId;
    std::int64_t createdAt = 0;
};

// {id, message, isRead, mediaTitleId (only when set), createdAt (ISO 8601, UTC)}.
nlohmann::json notificationJson(const Notification& notification);

class NotificationStore {
public:
    explicit NotificationStore(Database& database) : m_database(database) {}

    // The user's notifications, newest first.
    std::vector<Notification> list(std::int64_t userId);
    std::int64_t unreadCount(std::int64_t userId);
    // Marks one of the user's notifications read; none when the user has no such notification.
    std::optional<Notification> markRead(std::int64_t userId, std::int64_t notificationId);
    // Marks all of the user's notifications read; answers how many were unread.
    std::int64_t markAllRead(std::int64_t userId);

    std::int64_t add(std::int64_t userId, const std::string& message, std::optional<std::int64_t> mediaTitleId,
        std::int64_t createdAt);

private:
    Database& m_database;
};

} // namespace kavrel::server
