/*
 * Builds the requests for the signed-in user's notifications and reads their JSON answers. The
 * endpoint functions only pair a request with its reader and send nothing; the two PATCH requests
 * need no reader because they yield no value. The list is read leniently, while the count fails on
 * an unusable answer.
 */
#include "ui/app/notifications.h"

#include <nlohmann/json.hpp>

#include "ui/service/json_fields.h"
#include "ui/service/query_string.h"

namespace kavrel {

std::vector<Notification> parseNotifications(const nlohmann::json& answer) {
    std::vector<Notification> list;
    // An answer of another shape gives an empty list, so the list endpoint then succeeds with no
    // notifications instead of failing with badAnswer().
    if (!answer.is_array())
        return list;
    for (const auto& item : answer) {
        auto id = idField(item, "id");
        if (!id)
            continue;
        Notification notification;
        notification.id = std::move(*id);
        notification.message = stringField(item, "message").value_or("");
        notification.isRead = boolField(item, "isRead").value_or(false);
        notification.mediaTitleId = idField(item, "mediaTitleId");
        list.push_back(std::move(notification));
    }
    return list;
}

Endpoint<std::vector<Notification>> notificationList() {
    return {signedIn("GET", "/notifications"),
        [](const nlohmann::json& answer) -> Result<std::vector<Notification>> { return parseNotifications(answer); }};
}

Endpoint<std::int64_t> unreadNotificationCount() {
    return {signedIn("GET", "/notifications/unread-count"), [](const nlohmann::json& answer) -> Result<std::int64_t> {
                // The condition tests whether a number is present, not its value: {"count": 0}
                // yields 0.
                if (auto count = integerField(answer, "count"))
                    return *count;
                return badAnswer();
            }};
}

Endpoint<void> markNotificationRead(const std::string& id) {
    return {signedIn("PATCH", "/notifications/" + encodeUriComponent(id) + "/read")};
}

Endpoint<void> markAllNotificationsRead() { return {signedIn("PATCH", "/notifications/read-all")}; }

}
