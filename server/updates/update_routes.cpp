/*
 * Answers GET requests for release files from one folder, looking the name up on each request and
 * answering 404 when it resolves to nothing.
 */
#include "server/updates/update_routes.h"

#include "server/http/router.h"
#include "server/http/static_files.h"

namespace kavrel::server {

namespace {

// Only the last extension counts, case-sensitively: "kavrel-0.3.0.tar.gz" yields ".gz" and falls
// through to octet-stream.
std::string releaseContentType(const std::filesystem::path& file) {
    const auto extension = file.extension().string();
    if (extension == ".json")
        return "application/json";
    if (extension == ".sig" || extension == ".minisig")
        return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

Handler releaseFile(std::filesystem::path releasesDir) {
    return [releasesDir = std::move(releasesDir)](RequestContext& context) -> Answer {
        const auto file = resolveServedFile(releasesDir, context.param("file"));
        if (!file)
            return ApiError::notFound(kTextNoUpdate);
        // Caches must revalidate before reuse, so a manifest replaced under the same name is
        // noticed.
        return Answer::file(*file, releaseContentType(*file)).withHeader("Cache-Control", "no-cache");
    };
}

} // namespace

void registerUpdateRoutes(Router& router, std::filesystem::path releasesDir) {
    router.get("/updates/:file", releaseFile(std::move(releasesDir)));
}

} // namespace kavrel::server
