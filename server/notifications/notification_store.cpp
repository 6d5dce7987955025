/*
 * Reads and writes the notifications table through SOCI. Whole notifications are read through one
 * column list and one row buffer, whether the rows come from a SELECT or from an UPDATE with
 * RETURNING. Listing, counting and marking all restrict by user_id, so another user's notification
 * behaves like one that does not exist. The store's methods take their own session, while
 * insertNotification works on the one it is given.
 */
#include "server/notifications/notification_store.h"

#include "server/common/time.h"
#include "server/db/database.h"
#include "server/db/bound_query.h"

#include <nlohmann/json.hpp>

namespace kavrel::server {

namespace {

// Columns read into a Notification, in the order of kNotificationColumns.
constexpr const char* kNotificationColumns = "id, message, is_read, media_title_id, created_at";

// Target of one fetched row. SOCI writes to the addresses of these fields, so the object must stay
// in place as long as the statement fetches. is_read arrives as an integer and becomes a bool in
// toNotification.
struct NotificationRow {
    Notification notification;
    int isRead = 0;

    // SOCI assigns into() targets by position, so a column added to kNotificationColumns needs its
    // line at the same place here.
    void exchangeInto(soci::statement& statement) {
        statement.exchange(soci::into(notification.id));
        statement.exchange(soci::into(notification.message));
        statement.exchange(soci::into(isRead));
        statement.exchange(soci::into(notification.mediaTitleId));
        statement.exchange(soci::into(notification.createdAt));
    }

    Notification toNotification() const {
        auto read = notification;
        read.isRead = isRead != 0;
        return read;
    }
};

} // namespace

nlohmann::json notificationJson(const Notification& notification) {
    nlohmann::json json{
        {"id", notification.id},
        {"message", notification.message},
        {"isRead", notification.isRead},
        {"createdAt", formatIsoUtc(notification.createdAt)},
    };
    if (notification.mediaTitleId)
        json["mediaTitleId"] = *notification.mediaTitleId;
    return json;
}

std::vector<Notification> NotificationStore::list(UserId userId) {
    BoundQuery query;
    // id DESC settles the order of notifications from the same second, which keeps the page
    // stable.
    query << "SELECT " << kNotificationColumns << " FROM notifications WHERE user_id = " << query.bind(userId)
          << " ORDER BY created_at DESC, id DESC LIMIT " << query.bind(static_cast<std::int64_t>(m_pageSize));
    auto sql = m_database.session();
    NotificationRow row;
    soci::statement statement(*sql);
    query.exchangeInto(statement);
    row.exchangeInto(statement);
    // Fetches no row itself, unlike the call with true in markRead, so the loop below gets the
    // first row too.
    query.execute(statement);
    std::vector<Notification> notifications;
    while (statement.fetch())
        notifications.push_back(row.toNotification());
    return notifications;
}

std::int64_t NotificationStore::unreadCount(UserId userId) {
    auto sql = m_database.session();
    std::int64_t count = 0;
    *sql << "SELECT COUNT(*) FROM notifications WHERE user_id = :user AND is_read = 0", soci::use(userId),
        soci::into(count);
    return count;
}

// Updates and reads back in one statement. There is no condition on is_read, so marking a
// notification that is already read succeeds and returns it again.
std::optional<Notification> NotificationStore::markRead(UserId userId, NotificationId notificationId) {
    BoundQuery query;
    query << "UPDATE notifications SET is_read = 1 WHERE id = " << query.bind(notificationId)
          << " AND user_id = " << query.bind(userId) << " RETURNING " << kNotificationColumns;
    auto sql = m_database.session();
    NotificationRow row;
    soci::statement statement(*sql);
    query.exchangeInto(statement);
    row.exchangeInto(statement);
    query.execute(statement, true);
    if (!statement.got_data())
        return std::nullopt;
    return row.toNotification();
}

// The is_read = 0 condition makes the affected rows the answer: with five notifications of which
// two are unread it returns 2, and 0 when called again.
std::int64_t NotificationStore::markAllRead(UserId userId) {
    auto sql = m_database.session();
    soci::statement statement = (sql->prepare << "UPDATE notifications SET is_read = 1 WHERE user_id = :user AND is_read = 0",
        soci::use(userId));
    statement.execute(true);
    return statement.get_affected_rows();
}

// Leaves is_read to the column's default and stores an empty mediaTitleId as NULL. It neither
// begins nor commits a transaction.
NotificationId insertNotification(soci::session& sql, UserId userId, const std::string& message,
    std::optional<TitleId> mediaTitleId, std::int64_t createdAt) {
    NotificationId id;
    sql << "INSERT INTO notifications (user_id, message, media_title_id, created_at) "
           "VALUES (:user, :message, :title, :created) RETURNING id",
        soci::use(userId), soci::use(message), soci::use(mediaTitleId), soci::use(createdAt), soci::into(id);
    return id;
}

NotificationId NotificationStore::add(
    UserId userId, const std::string& message, std::optional<TitleId> mediaTitleId, std::int64_t createdAt) {
    auto sql = m_database.session();
    return insertNotification(*sql, userId, message, mediaTitleId, createdAt);
}

} // namespace kavrel::server
