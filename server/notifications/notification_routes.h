#pragma once

// GET /notifications, GET /notifications/unread-count, PATCH /notifications/{id}/read,
// PATCH /notifications/read-all.

namespace kavrel::server {

class Router;
class AuthGuard;
class NotificationStore;

inline constexpr const char* kTextNotificationNotFound = "Benachrichtigung nicht gefunden";

// The guard and the store must outlive the router.
void registerNotificationRoutes(Router& router, const AuthGuard& authed, NotificationStore& notifications);

} // namespace kavrel::server
