#pragma once

// GET /community/feed?page= (open to everyone) and POST /community/feed/{id}/thanks (signed in).

namespace kavrel::server {

class AuthGuard;
class FeedStore;
class Router;
class WriteAllowance;

inline constexpr const char* kTextBadFeedPage = "Ungültige Seite";
inline constexpr const char* kTextFeedItemNotFound = "Beitrag nicht gefunden";
inline constexpr const char* kTextThanksOwnItem = "Du kannst dich nicht für deinen eigenen Beitrag bedanken";

// The guard, the store and the allowance must outlive the router. Thanks count against the caller's
// WriteAllowance.
void registerFeedRoutes(Router& router, const AuthGuard& authed, FeedStore& feed, WriteAllowance& allowance);

} // namespace kavrel::server
