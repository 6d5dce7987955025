/*
 * Turns HTTP requests for a user's library into store calls and JSON answers.
 * registerLibraryRoutes wraps each handler in the auth guard, so a handler can read context.user()
 * without checking for a login itself. The two writing handlers keep a fixed order: title id
 * first, then the body for a PUT, then the write allowance, and the store last, so a malformed
 * request is answered before it reaches the allowance. The handlers are lambdas holding references
 * to the store and the allowance, so both must outlive the router's use of them.
 */
#include "server/library/library_routes.h"

#include "server/allowances/write_allowance.h"
#include "server/http/auth_guard.h"
#include "server/http/json_body.h"
#include "server/http/router.h"
#include "server/library/library_store.h"
#include "server/media/catalogue_values.h"
#include "server/common/watch_status.h"

#include <nlohmann/json.hpp>

namespace kavrel::server {

namespace {

// A parameter given without a value counts as absent: `?status=` lists without a status filter
// instead of failing the status check.
std::optional<std::string> filterValue(const RequestContext& context, const char* name) {
    auto value = context.query(name);
    if (value && value->empty())
        return std::nullopt;
    return value;
}

// The change a PUT body asks for: nothing (empty body or {}), or exactly one of status,
// isFavorite, rating, or progress (currentSeason and/or currentEpisode).
Result<LibraryChange> readChange(const RequestContext& context) {
    // Has to run before the parse, because an empty or blank text is not valid JSON, yet here it
    // means "just make sure the entry exists".
    if (context.body().find_first_not_of(" \t\r\n") == std::string_view::npos)
        return LibraryChange{};
    auto body = parseJsonObject(context);
    if (!body)
        return body.error();
    JsonFields fields(*body);
    fields.refuseUnknown({"status", "isFavorite", "rating", "currentSeason", "currentEpisode"});
    LibraryChange change;
    change.status = fields.optionalString("status");
    change.isFavorite = fields.optionalBool("isFavorite");
    change.rating = fields.optionalInteger("rating", 1, 10);
    change.currentSeason = fields.optionalInteger("currentSeason", 1, kMaxSeasonNumber);
    change.currentEpisode = fields.optionalInteger("currentEpisode", 0, kMaxEpisodeNumber);
    // The reads above leave their error in `fields`, so one check after the last of them covers
    // wrong types, ranges and unknown names before the combination rule is applied.
    if (auto error = fields.error())
        return *error;

    // Season and episode count together as one change. {"currentSeason": 2, "currentEpisode": 0}
    // gives 0 + 1 and passes, while {"status": "COMPLETED", "rating": 9} gives 2 + 0 and is
    // refused.
    const int single = (fields.has("status") ? 1 : 0) + (fields.has("isFavorite") ? 1 : 0) + (fields.has("rating") ? 1 : 0);
    const bool progress = fields.has("currentSeason") || fields.has("currentEpisode");
    if (single + (progress ? 1 : 0) > 1)
        return ApiError::badRequest(kTextFieldCombination);
    if (change.status && !isWatchStatus(*change.status))
        return ApiError::badRequest(kTextUnknownStatus);
    return change;
}

Handler listEntries(LibraryStore& library) {
    return [&library](RequestContext& context) -> Answer {
        LibraryFilter filter{filterValue(context, "status"), filterValue(context, "type"), filterValue(context, "genre")};
        // Status and type are checked before the query, so a misspelt value gets an error and not
        // an empty list; the genre goes to the store as given.
        if (filter.status && !isWatchStatus(*filter.status))
            return ApiError::badRequest(kTextUnknownStatus);
        if (filter.type && !isTitleType(*filter.type))
            return ApiError::badRequest(kTextUnknownType);
        auto list = nlohmann::json::array();
        for (const auto& entry : library.list(context.user().id, filter))
            list.push_back(libraryEntryJson(entry));
        return Answer::json(list);
    };
}

Handler saveEntry(LibraryStore& library, WriteAllowance& allowance) {
    return [&library, &allowance](RequestContext& context) -> Answer {
        const auto titleId = context.idParam<TitleId>("id");
        if (!titleId)
            return ApiError::notFound(kTextTitleNotFound);
        const auto change = readChange(context);
        if (!change)
            return change.error();
        // Asked before the save, so a PUT for a well-formed id whose title does not exist has
        // already passed through the allowance when the 404 is sent.
        if (auto refusal = allowance.take(context.user().id, WriteKind::LibraryWrite))
            return *refusal;
        const auto entry = library.save(context.user().id, *titleId, *change);
        if (!entry)
            return ApiError::notFound(kTextTitleNotFound);
        return Answer::json(libraryEntryJson(*entry));
    };
}

Handler removeEntry(LibraryStore& library, WriteAllowance& allowance) {
    return [&library, &allowance](RequestContext& context) -> Answer {
        const auto titleId = context.idParam<TitleId>("id");
        if (!titleId)
            return ApiError::notFound(kTextTitleNotFound);
        if (auto refusal = allowance.take(context.user().id, WriteKind::LibraryWrite))
            return *refusal;
        if (!library.remove(context.user().id, *titleId))
            return ApiError::notFound(kTextNotInLibrary);
        return Answer::json({{"removed", true}});
    };
}

} // namespace

void registerLibraryRoutes(Router& router, const AuthGuard& authed, LibraryStore& library, WriteAllowance& allowance) {
    router.get("/library", authed(listEntries(library)));
    router.put("/library/:id", authed(saveEntry(library, allowance)));
    router.del("/library/:id", authed(removeEntry(library, allowance)));
}

} // namespace kavrel::server
