/*
 * Serves uploaded images and takes in new ones. registerUploadRoutes builds one ImageUploads that
 * both upload handlers share, and puts those two behind the auth guard, while reading an image
 * needs no login. Each handler is a lambda that owns its copy of the folder path or its share of
 * the uploader, and answers a failed store with the error it got.
 */
#include "server/uploads/upload_routes.h"

#include "server/http/auth_guard.h"
#include "server/http/router.h"
#include "server/http/static_files.h"
#include "server/uploads/image_uploads.h"
#include "server/users/user_store.h"

#include <nlohmann/json.hpp>

#include <array>
#include <memory>
#include <utility>

namespace kavrel::server {

namespace {

// Suffixes must be in lower case, as imageContentType lowers the file's extension before
// comparing: `A.PNG` is served as image/png.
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
        // An unresolved path and a file of another type get the same 404, so the answer does not
        // tell that such a file exists.
        const auto file = resolveServedFile(uploadsDir, context.param("path"));
        if (!file)
            return ApiError::notFound();
        const auto contentType = imageContentType(*file);
        if (!contentType)
            return ApiError::notFound();
        // Keeps browsers to the declared type, which comes from the extension and not from the
        // content.
        return Answer::file(*file, std::string(*contentType)).withHeader("X-Content-Type-Options", "nosniff");
    };
}

Handler uploadCover(std::shared_ptr<ImageUploads> uploads) {
    return [uploads = std::move(uploads)](RequestContext& context) -> Answer {
        const auto url = uploads->store(context.user().id, context.body(), context.header("Content-Type"), ImageKind::Cover);
        if (!url)
            return url.error();
        return Answer::json({{"url", *url}}, 201);
    };
}

Handler uploadAvatar(std::shared_ptr<ImageUploads> uploads, Database& database, const Clock& clock,
    std::filesystem::path uploadsDir) {
    // The database and the clock are captured by reference and must outlive the router that holds
    // this handler.
    return [uploads = std::move(uploads), &database, &clock, uploadsDir = std::move(uploadsDir)](
               RequestContext& context) -> Answer {
        const auto userId = context.user().id;
        const auto url = uploads->store(userId, context.body(), context.header("Content-Type"), ImageKind::Avatar);
        if (!url)
            return url.error();
        try {
            UserStore(database).recordAvatarUpload(userId, *url, clock.nowSeconds());
        } catch (...) {
            // An image no record names could never be shown.
            removeStoredImage(uploadsDir, *url, ImageKind::Avatar);
            // Rethrown so that the request still fails; the catch is there just to clean up.
            throw;
        }
        return Answer::json({{"url", *url}}, 201);
    };
}

} // namespace

void registerUploadRoutes(Router& router, const AuthGuard& authed, Database& database, const ServiceLimits& limits,
    const Clock& clock, std::filesystem::path uploadsDir) {
    // The folder is copied here and for the next route; the last registration may move it, and the
    // shared uploader, because nothing uses them afterwards.
    auto uploads = std::make_shared<ImageUploads>(uploadsDir, database, limits, clock);
    router.addRoute(Method::Get, "/uploads/*path", uploadedFile(uploadsDir));
    router.post("/uploads/covers", authed(uploadCover(uploads)), Work::Images);
    router.post("/uploads/avatars", authed(uploadAvatar(std::move(uploads), database, clock, std::move(uploadsDir))),
        Work::Images);
}

} // namespace kavrel::server
