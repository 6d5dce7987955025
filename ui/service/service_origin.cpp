/*
 * Chooses the service's origin once per process and joins paths to it by plain concatenation,
 * which yields a single slash because the origin has lost its trailing ones.
 */
#include "service_origin.h"

#include <cstdlib>

#ifndef KAVREL_SERVICE_ORIGIN
#error "KAVREL_SERVICE_ORIGIN must be defined by the build"
#endif

namespace kavrel {

std::string resolveServiceOrigin(const char* overrideValue, std::string_view builtIn) {
    std::string origin = overrideValue != nullptr && overrideValue[0] != '\0' ? overrideValue : std::string(builtIn);
    while (!origin.empty() && origin.back() == '/')
        origin.pop_back();
    return origin;
}

const std::string& serviceOrigin() {
    // Evaluated on the first call, so later changes to the environment have no effect.
    static const std::string origin = resolveServiceOrigin(std::getenv("KAVREL_SERVICE_ORIGIN"), KAVREL_SERVICE_ORIGIN);
    return origin;
}

std::string apiBase(std::string_view origin) {
    return std::string(origin) + "/api/v1";
}

std::optional<std::string> imageUrl(std::string_view path, std::string_view origin) {
    if (path.empty())
        return std::nullopt;
    return std::string(origin) + std::string(path);
}

} // namespace kavrel
