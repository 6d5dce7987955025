#pragma once

// The signed-in user's sign-ins: GET /auth/sessions lists those that go on, each with the device and
// address it came from; DELETE /auth/sessions/:id ends one, POST /auth/sessions/end-others ends all but
// the one that asks.

#include <cstddef>

namespace kavrel::server {

class AuthGuard;
class RefreshTokens;
class Router;

inline constexpr const char* kTextSessionNotFound = "Sitzung nicht gefunden";
// The most sign-ins the list shows.
inline constexpr std::size_t kMaxListedSessions = 100;

// The guard and the store must outlive the router.
void registerSessionRoutes(Router& router, const AuthGuard& authed, RefreshTokens& refreshTokens);

} // namespace kavrel::server
