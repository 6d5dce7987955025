#include "ui/app/notifications.h"

#include <nlohmann/json.hpp>

#include "ui/service/query_string.h"
#include "ui/service/service_client.h"

namespace kavrel {

namespace {

std::optional<std::string> identifier(const nlohmann::json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number_integer())
        return value.dump();
    return std::nullopt;
}

RequestOptions authed(const std::string& token, std::string method = "GET") {
    RequestOptions options;
    options.method = std::move(method);
    options.headers.push_back(bearer(token));
    return options;
}

}

std::vector<Notification> parseNotifications(const nlohmann::json& answer) {
    std::vector<Notification> list;
    if (!answer.is_array())
        return list;
    for (const auto& item : answer) {
        if (!item.is_object())
            continue;
        auto id = identifier(item.value("id", nlohmann::json()));
        if (!id)
            continue;
        Notification notification;
        notification.id = std::move(*id);
        if (auto message = item.find("message"); message != item.end() && message->is_string())
            notification.message = message->get<std::string>();
        if (auto read = item.find("isRead"); read != item.end() && read->is_boolean())
            notification.isRead = read->get<bool>();
        if (auto title = item.find("mediaTitleId"); title != item.end())
            notification.mediaTitleId = identifier(*title);
        list.push_back(std::move(notification));
    }
    return list;
}

void fetchNotifications(ServiceClient& client, const std::string& token, Completion<std::vector<Notification>> done) {
    client.sendWithRefresh("/notifications", authed(token), [done = std::move(done)](Result<nlohmann::json> result) {
        if (!result) {
            done(result.error());
            return;
        }
        done(parseNotifications(*result));
    });
}

void fetchUnreadCount(ServiceClient& client, const std::string& token, Completion<std::int64_t> done) {
    client.sendWithRefresh("/notifications/unread-count", authed(token),
        [done = std::move(done)](Result<nlohmann::json> result) {
            if (!result) {
                done(result.error());
                return;
            }
            const nlohmann::json& answer = *result;
            if (!answer.is_object() || !answer.contains("count") || !answer["count"].is_number_integer()) {
                done(ServiceError{"Ungültige Antwort des Servers", std::nullopt});
                return;
            }
            done(answer["count"].get<std::int64_t>());
        });
}

void markNotificationRead(ServiceClient& client, const std::string& token, const std::string& id, Completion<void> done) {
    client.sendWithRefresh("/notifications/" + encodeUriComponent(id) + "/read", authed(token, "PATCH"),
        [done = std::move(done)](Result<nlohmann::json> result) {
            if (!result)
                done(result.error());
            else
                done({});
        });
}

void markAllNotificationsRead(ServiceClient& client, const std::string& token, Completion<void> done) {
    client.sendWithRefresh("/notifications/read-all", authed(token, "PATCH"),
        [done = std::move(done)](Result<nlohmann::json> result) {
            if (!result)
                done(result.error());
            else
                done({});
        });
}

}
