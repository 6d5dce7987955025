#pragma once

// GET /community/feed?page= (open to everyone) and POST /community/feed/{id}/thanks (signed in).

namespace kavrel::server {

class AuthGuard;
class FeedStore;
class Router;

inline constexpr const char* kTextBadFeedPage = "Ungültige Seite";
inline constexpr const char* kTextFeedItemNotFound = "Beitrag nicht gefunden";
inline constexpr const char* kTextThanksOwnItem = "Du kannst dich nicht für deinen eigenen Beitrag bedanken";

// The guard and the store must outlive the router.
void registerFeedRoutes(Router& router, const AuthGuard& authed, FeedStore& feed);

} // namespace kavrel::server
