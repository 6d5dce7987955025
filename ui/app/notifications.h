#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ui/service/result.h"

namespace kavrel {

class ServiceClient;

struct Notification {
    std::string id;
    std::string message;
    bool isRead = false;
    std::optional<std::string> mediaTitleId;
};

// Reads the list answer; elements that are not records or have no id are left out, missing texts are empty.
std::vector<Notification> parseNotifications(const nlohmann::json& answer);

void fetchNotifications(ServiceClient& client, const std::string& token, Completion<std::vector<Notification>> done);
void fetchUnreadCount(ServiceClient& client, const std::string& token, Completion<std::int64_t> done);
void markNotificationRead(ServiceClient& client, const std::string& token, const std::string& id, Completion<void> done);
void markAllNotificationsRead(ServiceClient& client, const std::string& token, Completion<void> done);

}
