#include "server/uploads/upload_routes.h"

#include "server/http/router.h"
#include "server/http/static_files.h"

#include <array>
#include <utility>

namespace kavrel::server {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kImageTypes{{
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".png", "image/png"},
    {".webp", "image/webp"},
}};

// Only images are served; anything else that ends up in the folder stays private.
std::optional<std::string_view> imageContentType(const std::filesystem::path& file) {
    auto extension = file.extension().string();
    for (auto& character : extension)
        if (character >= 'A' && character <= 'Z')
            character = static_cast<char>(character - 'A' + 'a');
    for (const auto& [suffix, contentType] : kImageTypes)
        if (extension == suffix)
            return contentType;
    return std::nullopt;
}

Handler uploadedFile(std::filesystem::path uploadsDir) {
    return [uploadsDir = std::move(uploadsDir)](RequestContext& context) -> Answer {
        const auto file = resolveServedFile(uploadsDir, context.param("path"));
        if (!file)
            return ApiError::notFound();
        const auto contentType = imageContentType(*file);
        if (!contentType)
            return ApiError::notFound();
        return Answer::file(*file, std::string(*contentType)).withHeader("X-Content-Type-Options", "nosniff");
    };
}

} // namespace

void registerUploadRoutes(Router& router, std::filesystem::path uploadsDir) {
    router.addRoute(Method::Get, "/uploads/*path", uploadedFile(std::move(uploadsDir)));
}

} // namespace kavrel::server
