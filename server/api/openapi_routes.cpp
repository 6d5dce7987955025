#include "server/api/openapi_routes.h"

#include "server/http/router.h"

#include <nlohmann/json.hpp>

namespace kavrel::server {

namespace {

// Parsed once; the build has already refused a document that is not JSON.
const nlohmann::json& parsedDocument() {
    static const nlohmann::json document = nlohmann::json::parse(openApiDocument());
    return document;
}

} // namespace

void registerOpenApiRoutes(Router& router) {
    router.get("/openapi.json", [](RequestContext&) { return Answer::json(parsedDocument()); });
}

} // namespace kavrel::server
