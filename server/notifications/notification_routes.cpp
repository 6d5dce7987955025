/*
 * Exposes a user's notifications over HTTP: listing them, counting the unread ones and marking one
 * or all as read. Each factory returns a handler that passes the id of the context's user to the
 * store and turns the result into JSON. The handlers keep a reference to the store, so it must
 * outlive the router that holds them.
 */
#include "server/notifications/notification_routes.h"

#include "server/http/auth_guard.h"
#include "server/http/router.h"
#include "server/notifications/notification_store.h"

#include <nlohmann/json.hpp>

namespace kavrel::server {

namespace {

Handler listNotifications(NotificationStore& notifications) {
    return [&notifications](RequestContext& context) -> Answer {
        // Starting from an explicit array makes a user without notifications get [] rather than
        // null.
        auto list = nlohmann::json::array();
        for (const auto& notification : notifications.list(context.user().id))
            list.push_back(notificationJson(notification));
        return Answer::json(list);
    };
}

Handler unreadCount(NotificationStore& notifications) {
    return [&notifications](RequestContext& context) -> Answer {
        return Answer::json({{"count", notifications.unreadCount(context.user().id)}});
    };
}

Handler markRead(NotificationStore& notifications) {
    return [&notifications](RequestContext& context) -> Answer {
        const auto id = context.idParam<NotificationId>("id");
        if (!id)
            return ApiError::notFound(kTextNotificationNotFound);
        // The user's id goes along with the notification's, and an empty result gets the same
        // not-found answer as an id that could not be read from the path.
        const auto notification = notifications.markRead(context.user().id, *id);
        if (!notification)
            return ApiError::notFound(kTextNotificationNotFound);
        return Answer::json(notificationJson(*notification));
    };
}

Handler markAllRead(NotificationStore& notifications) {
    return [&notifications](RequestContext& context) -> Answer {
        return Answer::json({{"updated", notifications.markAllRead(context.user().id)}});
    };
}

} // namespace

// Every handler is wrapped in authed before it is registered, as they all call context.user()
// without checking for a user themselves.
void registerNotificationRoutes(Router& router, const AuthGuard& authed, NotificationStore& notifications) {
    router.get("/notifications", authed(listNotifications(notifications)));
    router.get("/notifications/unread-count", authed(unreadCount(notifications)));
    router.patch("/notifications/read-all", authed(markAllRead(notifications)));
    router.patch("/notifications/:id/read", authed(markRead(notifications)));
}

} // namespace kavrel::server
