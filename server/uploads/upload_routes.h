#pragma once

// GET /uploads/<path>: uploaded images (covers, avatars) from DIR/uploads, outside the API prefix,
// because the client shows the images at service-relative paths. POST /uploads/covers and
// /uploads/avatars: a signed-in user's image (a multipart/form-data body with one part "file"),
// answered with 201 {"url": "/uploads/covers/<name>"}; an avatar is cropped to a square of 256
// pixels and recorded as the user's, so that their profile may show it.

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
