#pragma once

// GET /uploads/<path>: uploaded images (covers, avatars) from DIR/uploads. POST /uploads/covers:
// a signed-in user's cover image (a multipart/form-data body with one part "file"), answered
// with {"url": "/uploads/covers/<name>"}. Outside the API prefix, because the client shows the
// images at service-relative paths.

#include "server/common/service_limits.h"

#include <filesystem>

namespace kavrel::server {

class AuthGuard;
class Clock;
class Database;
class Router;

// The database and clock must outlive the router.
void registerUploadRoutes(Router& router, const AuthGuard& authed, Database& database, const ServiceLimits& limits,
    const Clock& clock, std::filesystem::path uploadsDir);

} // namespace kavrel::server
