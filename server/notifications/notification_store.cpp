#include "server/notifications/notification_store.h"

#include "server/common/time.h"
#include "server/db/database.h"
#include "server/db/soci.h"

#include <nlohmann/json.hpp>

namespace kavrel::server {

namespace {

// Columns read into a Notification, in the order of kNotificationColumns.
constexpr const char* kNotificationColumns = "id, message, is_read, media_title_id, created_at";

struct NotificationRow {
    std::int64_t id = 0;
    std::string message;
    int isRead = 0;
    std::int64_t mediaTitleId = 0;
    soci::indicator mediaTitleIndicator = soci::i_null;
    std::int64_t createdAt = 0;

    Notification toNotification() const {
        Notification notification{id, message, isRead != 0, std::nullopt, createdAt};
        if (mediaTitleIndicator == soci::i_ok)
            notification.mediaTitleId = mediaTitleId;
        return notification;
    }
};

} // namespace

nlohmann::json notificationJson(const Notification& notification) {
    nlohmann::json json{
        {"id", std::to_string(notification.id)},
        {"message", notification.message},
        {"isRead", notification.isRead},
        {"createdAt", formatIsoUtc(notification.createdAt)},
    };
    if (notification.mediaTitleId)
        json["mediaTitleId"] = std::to_string(*notification.mediaTitleId);
    return json;
}

std::vector<Notification> NotificationStore::list(std::int64_t userId) {
    auto sql = m_database.session();
    NotificationRow row;
    soci::statement statement = (sql->prepare << "SELECT " << kNotificationColumns
                                              << " FROM notifications WHERE user_id = :user "
                                                 "ORDER BY created_at DESC, id DESC",
        soci::use(userId), soci::into(row.id), soci::into(row.message), soci::into(row.isRead),
        soci::into(row.mediaTitleId, row.mediaTitleIndicator), soci::into(row.createdAt));
    statement.execute();
    std::vector<Notification> notifications;
    while (statement.fetch())
        notifications.push_back(row.toNotification());
    return notifications;
}

std::int64_t NotificationStore::unreadCount(std::int64_t userId) {
    auto sql = m_database.session();
    std::int64_t count = 0;
    *sql << "SELECT COUNT(*) FROM notifications WHERE user_id = :user AND is_read = 0", soci::use(userId),
        soci::into(count);
    return count;
}

std::optional<Notification> NotificationStore::markRead(std::int64_t userId, std::int64_t notificationId) {
    auto sql = m_database.session();
    NotificationRow row;
    *sql << "UPDATE notifications SET is_read = 1 WHERE id = :id AND user_id = :user RETURNING "
         << kNotificationColumns,
        soci::use(notificationId), soci::use(userId), soci::into(row.id), soci::into(row.message),
        soci::into(row.isRead), soci::into(row.mediaTitleId, row.mediaTitleIndicator), soci::into(row.createdAt);
    if (!sql->got_data())
        return std::nullopt;
    return row.toNotification();
}

std::int64_t NotificationStore::markAllRead(std::int64_t userId) {
    auto sql = m_database.session();
    soci::statement statement = (sql->prepare << "UPDATE notifications SET is_read = 1 WHERE user_id = :user AND is_read = 0",
        soci::use(userId));
    statement.execute(true);
    return statement.get_affected_rows();
}

std::int64_t NotificationStore::add(std::int64_t userId, const std::string& message,
    std::optional<std::int64_t> mediaTitleId, std::int64_t createdAt) {
    auto sql = m_database.session();
    std::int64_t titleId = mediaTitleId.value_or(0);
    soci::indicator titleIndicator = mediaTitleId ? soci::i_ok : soci::i_null;
    std::int64_t id = 0;
    *sql << "INSERT INTO notifications (user_id, message, media_title_id, created_at) "
            "VALUES (:user, :message, :title, :created) RETURNING id",
        soci::use(userId), soci::use(message), soci::use(titleId, titleIndicator), soci::use(createdAt),
        soci::into(id);
    return id;
}

} // namespace kavrel::server
