/*
 * Serves two corrections of the catalogue, a PATCH that changes a title's type and a DELETE that
 * removes the title. Both handlers sit behind the sign-in and staff checks, take the title's id
 * from the path and leave the change itself to AdminActions, passing on who is acting. A PATCH
 * body is checked completely before AdminActions is called, so a refused body changes nothing.
 */
#include "server/admin/title_admin_routes.h"

#include "server/admin/admin_actions.h"
#include "server/http/auth_guard.h"
#include "server/http/json_body.h"
#include "server/http/router.h"
#include "server/http/staff_only.h"
#include "server/media/catalogue_values.h"
#include "server/media/media_store.h"

#include <nlohmann/json.hpp>

namespace kavrel::server {

namespace {

// The classification a PATCH body asks for.
Result<TitleClassification> readClassification(const RequestContext& context) {
    auto body = parseJsonObject(context);
    if (!body)
        return body.error();
    // A format of null is no format.
    if (const auto format = body->find("animeFormat"); format != body->end() && format->is_null())
        body->erase(format);
    JsonFields fields(*body);
    fields.refuseUnknown({"type", "animeFormat"});
    TitleClassification classification;
    const auto type = fields.optionalString("type");
    classification.animeFormat = fields.optionalString("animeFormat");
    // Field errors come before the checks on the type, so {"type": 3} is answered with the
    // complaint about that field, not as a missing or unknown type.
    if (auto error = fields.error())
        return *error;
    if (!type)
        return ApiError::badRequest(kTextTypeMissing);
    if (!isTitleType(*type))
        return ApiError::badRequest(kTextUnknownType);
    classification.type = *type;
    // Checked before the format's own value: type MOVIE with format MOVIE fails here, although
    // MOVIE is a valid format for anime.
    if (classification.animeFormat && classification.type != "ANIME")
        return ApiError::badRequest(kTextFormatOnlyForAnime);
    if (classification.animeFormat && !isAnimeFormat(*classification.animeFormat))
        return ApiError::badRequest(kTextUnknownAnimeFormat);
    return classification;
}

Handler changeType(MediaStore& media, AdminActions& actions) {
    return [&media, &actions](RequestContext& context) -> Answer {
        const auto id = context.idParam<TitleId>("id");
        if (!id)
            return ApiError::notFound(kTextTitleNotFound);
        const auto classification = readClassification(context);
        if (!classification)
            return classification.error();
        if (!actions.reclassifyTitle(context.user().id, *id, *classification))
            return ApiError::notFound(kTextTitleNotFound);
        // Read again after the change, so the answer shows the seasons that are left.
        const auto title = media.find(*id);
        // Deleted by someone else in the meantime.
        if (!title)
            return ApiError::notFound(kTextTitleNotFound);
        return Answer::json(titleDetailJson(*title));
    };
}

Handler removeTitle(AdminActions& actions) {
    return [&actions](RequestContext& context) -> Answer {
        const auto id = context.idParam<TitleId>("id");
        if (!id)
            return ApiError::notFound(kTextTitleNotFound);
        const auto libraryEntries = actions.removeTitle(context.user().id, *id);
        // Only an absent count means there was no such title; a count of zero is still a
        // successful deletion.
        if (!libraryEntries)
            return ApiError::notFound(kTextTitleNotFound);
        return Answer::json({{"deleted", true}, {"libraryEntriesRemoved", *libraryEntries}});
    };
}

} // namespace

void registerTitleAdminRoutes(Router& router, const AuthGuard& authed, MediaStore& media, AdminActions& actions) {
    // authed is the outer wrapper, so a request without a sign-in gets 401 before the staff check
    // can answer 403.
    router.patch("/media/:id/type", authed(staffOnly(changeType(media, actions))));
    router.del("/media/:id", authed(staffOnly(removeTitle(actions))));
}

} // namespace kavrel::server
