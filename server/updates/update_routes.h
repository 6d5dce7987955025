#pragma once

// GET /updates/latest.json (the update manifest) and GET /updates/<file> (release archives and
// signatures placed beside it), served from DIR/releases as they are.

#include <filesystem>

namespace kavrel::server {

class Router;

inline constexpr const char* kTextNoUpdate = "Kein Update verfügbar";

void registerUpdateRoutes(Router& router, std::filesystem::path releasesDir);

} // namespace kavrel::server
