#pragma once

// The OpenAPI 3 description of the service's REST API (server/api/openapi.json), compiled into
// the binary and served at GET /api/v1/openapi.json.

#include <string_view>

namespace kavrel::server {

class Router;

// The document's JSON text as it was built in.
std::string_view openApiDocument();

void registerOpenApiRoutes(Router& router);

} // namespace kavrel::server
