/*
 * Turns the import tool's HTTP requests into calls on one shared CatalogueClient and, for covers,
 * on fetchCover and ImageUploads. registerImportRoutes creates the client and the uploads and
 * passes them to factory functions; the lambdas these return hold them by shared_ptr, so they live
 * as long as the handlers do. A handler checks its input before anything goes out, and errors from
 * the calls behind it are returned as they come.
 */
#include "server/import/import_routes.h"

#include "common/text_rules.h"
#include "server/http/auth_guard.h"
#include "server/http/json_body.h"
#include "server/http/router.h"
#include "server/http/staff_only.h"
#include "server/import/catalogue_client.h"
#include "server/import/cover_fetch.h"
#include "server/uploads/image_uploads.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <memory>

namespace kavrel::server {

namespace {

struct TmdbType {
    const char* name;
    TmdbKind kind;
};

// The names the type query may carry, compared exactly. The detail path uses other names, so "tv"
// is fine there but answers 400 here.
constexpr TmdbType kTmdbSearchTypes[] = {
    {"SERIES", TmdbKind::Series},
    {"MOVIE", TmdbKind::Movie},
};

// The search text without its blanks at either end, which the catalogues would only match
// literally; refused when shorter than two characters.
Result<std::string> searchText(const RequestContext& context) {
    // A missing q becomes an empty text and gets the same refusal as a short one. Trimming has to
    // come before counting: " a " has three characters but leaves only one.
    auto text = trimBlanks(context.query("q").value_or(""));
    if (characterCount(text) < 2)
        return ApiError::badRequest(kTextImportSearchMissing);
    if (characterCount(text) > kMaxImportSearchCharacters)
        return ApiError::badRequest(kTextImportSearchTooLong);
    return text;
}

Answer jsonOrError(const Result<nlohmann::json>& result) {
    if (!result)
        return result.error();
    return Answer::json(*result);
}

Handler searchAnilist(std::shared_ptr<const CatalogueClient> client) {
    return [client](RequestContext& context) -> Answer {
        const auto text = searchText(context);
        if (!text)
            return text.error();
        return jsonOrError(client->searchAnilist(*text));
    };
}

Handler anilistDetail(std::shared_ptr<const CatalogueClient> client) {
    return [client](RequestContext& context) -> Answer {
        const auto id = parseId(context.param("anilistId"));
        // GraphQL's Int has 32 bits, so an id above 2147483647, such as 99999999999, is answered
        // as an unknown title without asking the catalogue.
        if (!id || *id > std::numeric_limits<std::int32_t>::max())
            return ApiError::notFound(kTextImportTitleNotFound);
        return jsonOrError(client->anilistDetail(*id));
    };
}

Handler searchTmdb(std::shared_ptr<const CatalogueClient> client) {
    return [client](RequestContext& context) -> Answer {
        const auto text = searchText(context);
        if (!text)
            return text.error();
        const auto type = context.query("type").value_or("");
        for (const auto& entry : kTmdbSearchTypes)
            if (type == entry.name)
                return jsonOrError(client->searchTmdb(*text, entry.kind));
        return ApiError::badRequest(kTextImportTypeInvalid);
    };
}

Handler tmdbDetail(std::shared_ptr<const CatalogueClient> client) {
    return [client](RequestContext& context) -> Answer {
        const auto kind = tmdbKindFromName(context.param("tmdbType"));
        const auto id = parseId(context.param("externalId"));
        // An unknown kind and an unreadable id get the same 404 as a title the catalogue does not
        // have.
        if (!kind || !id)
            return ApiError::notFound(kTextImportTitleNotFound);
        return jsonOrError(client->tmdbDetail(*kind, *id));
    };
}

Handler fetchCoverCopy(std::shared_ptr<const CatalogueClient> client, std::shared_ptr<ImageUploads> uploads) {
    return [client, uploads](RequestContext& context) -> Answer {
        auto body = parseJsonObject(context);
        if (!body)
            return body.error();
        JsonFields fields(*body);
        const auto imageUrl = fields.requiredString("imageUrl");
        if (auto error = fields.error())
            return *error;
        // An empty string passes the field check above, so it is refused here with the message
        // about the cover. The test for a value comes first because the optional is dereferenced
        // after it.
        if (!imageUrl || imageUrl->empty())
            return ApiError::badRequest(kTextImportCoverMissing);
        const auto bytes = fetchCover(*imageUrl, client->settings());
        if (!bytes)
            return bytes.error();
        // A fetched cover passes the same checks, allowance and re-encoding as an uploaded one.
        const auto url = uploads->storeImage(context.user().id, *bytes, ImageKind::Cover);
        if (!url)
            return url.error();
        return Answer::json({{"url", *url}}, 201);
    };
}

} // namespace

void registerImportRoutes(Router& router, const AuthGuard& authed, Database& database, const ServiceLimits& limits,
    const Clock& clock, const std::filesystem::path& uploadsDir, const ImportSettings& settings) {
    auto client = std::make_shared<const CatalogueClient>(settings);
    auto uploads = std::make_shared<ImageUploads>(uploadsDir, database, limits, clock);
    // authed wraps staffOnly, so a request without a token gets 401 and a signed-in user without
    // the role 403, both before the handler runs. The pattern of the next route would fit this
    // path too, with "search" as the id.
    router.get("/admin/import/anilist/search", authed(staffOnly(searchAnilist(client))), Work::OutsideCalls);
    router.get("/admin/import/anilist/:anilistId", authed(staffOnly(anilistDetail(client))), Work::OutsideCalls);
    router.get("/admin/import/tmdb/search", authed(staffOnly(searchTmdb(client))), Work::OutsideCalls);
    router.get("/admin/import/tmdb/:tmdbType/:externalId", authed(staffOnly(tmdbDetail(client))), Work::OutsideCalls);
    // This is the last use of uploads, so its share moves into the handler, while client is copied
    // for each route.
    router.post("/admin/import/fetch-cover", authed(staffOnly(fetchCoverCopy(client, std::move(uploads)))),
        Work::OutsideCalls);
}

} // namespace kavrel::server
