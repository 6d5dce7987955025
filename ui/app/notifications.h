#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ui/core/endpoint.h"

namespace kavrel {

struct Notification {
    std::string id;
    std::string message;
    bool isRead = false;
    std::optional<std::string> mediaTitleId;
};

// Reads the list answer; elements that are not records or have no id are left out, missing texts are empty.
std::vector<Notification> parseNotifications(const nlohmann::json& answer);

// The signed-in user's notifications: the list, the unread count, marking one or all read.
Endpoint<std::vector<Notification>> notificationList();
Endpoint<std::int64_t> unreadNotificationCount();
Endpoint<void> markNotificationRead(const std::string& id);
Endpoint<void> markAllNotificationsRead();

}
