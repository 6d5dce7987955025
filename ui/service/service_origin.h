#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavrel {

// The origin chosen from an override (the KAVREL_SERVICE_ORIGIN environment variable)
// and the built-in value: the override when it is set and not empty. Trailing slashes
// are dropped.
std::string resolveServiceOrigin(const char* overrideValue, std::string_view builtIn);

// The service's origin for this run (scheme and host, no trailing slash): the build
// setting, unless KAVREL_SERVICE_ORIGIN is set in the environment at start.
const std::string& serviceOrigin();

// The REST API base: the origin followed by "/api/v1".
std::string apiBase(std::string_view origin);

// The address of a service-relative image path ("/uploads/covers/a.webp"), or none for an
// empty path. The path is appended to the origin unchanged.
std::optional<std::string> imageUrl(std::string_view path, std::string_view origin = serviceOrigin());

} // namespace kavrel
