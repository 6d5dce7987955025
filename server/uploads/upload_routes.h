#pragma once

// GET /uploads/<path>: uploaded images (covers, avatars) from DIR/uploads. Served outside the
// API prefix, because the client shows them at service-relative paths.

#include <filesystem>

namespace kavrel::server {

class Router;

void registerUploadRoutes(Router& router, std::filesystem::path uploadsDir);

} // namespace kavrel::server
