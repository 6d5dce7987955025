/*
 * Answers three read-only GET routes from the media store. Each builder returns a lambda that
 * reads the request, asks the store and turns the result into JSON; wrong search parameters and
 * malformed ids are answered before the store is asked. The lambdas hold the store by reference,
 * so it must live as long as they can be called.
 */
#include "server/media/media_routes.h"

#include "server/http/router.h"
#include "server/media/catalogue_values.h"
#include "server/media/media_store.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace kavrel::server {

namespace {

// A query parameter, none when absent or empty.
std::optional<std::string> searchFilter(const RequestContext& context, const char* name) {
    auto value = context.query(name);
    if (value && value->empty())
        return std::nullopt;
    return value;
}

Handler searchTitles(MediaStore& media) {
    return [&media](RequestContext& context) -> Answer {
        SearchQuery query;
        query.text = context.query("q").value_or("");
        query.type = searchFilter(context, "type");
        query.genre = searchFilter(context, "genre");
        // Only the type is checked against a list here; a genre is passed on to the store as it
        // came.
        if (query.type && !isTitleType(*query.type))
            return ApiError::badRequest(kTextUnknownType);
        if (const auto page = searchFilter(context, "page")) {
            const auto number = parseId(*page);
            // The upper bound keeps the offset computed by the store small: at most (100000 - 1) *
            // 50 = 4999950.
            if (!number || *number > kMaxSearchPage)
                return ApiError::badRequest("Ungültige Seite");
            query.page = *number;
        }
        query.pageSize = kDefaultSearchPageSize;
        if (const auto pageSize = searchFilter(context, "pageSize")) {
            const auto number = parseId(*pageSize);
            if (!number)
                return ApiError::badRequest("Ungültige Seitengröße");
            // A size above the maximum is lowered, not refused: 1000 becomes 50, and the answer's
            // pageSize then says 50.
            query.pageSize = std::min<std::int64_t>(*number, kMaxSearchPageSize);
        }

        const auto page = media.search(query);
        auto items = nlohmann::json::array();
        for (const auto& title : page.items)
            items.push_back(titleSummaryJson(title));
        return Answer::json(
            {{"items", std::move(items)}, {"page", query.page}, {"pageSize", query.pageSize}, {"total", page.total}});
    };
}

Handler getTitle(MediaStore& media) {
    return [&media](RequestContext& context) -> Answer {
        const auto id = context.idParam<TitleId>("id");
        // A malformed id gets the same 404 as an unknown one.
        if (!id)
            return ApiError::notFound(kTextTitleNotFound);
        const auto title = media.find(*id);
        if (!title)
            return ApiError::notFound(kTextTitleNotFound);
        return Answer::json(titleDetailJson(*title));
    };
}

Handler listGenres(MediaStore& media) {
    return [&media](RequestContext&) -> Answer {
        auto list = nlohmann::json::array();
        for (const auto& genre : media.genres())
            list.push_back(genreJson(genre));
        return Answer::json(list);
    };
}

} // namespace

void registerMediaRoutes(Router& router, MediaStore& media) {
    router.get("/media/search", searchTitles(media));
    router.get("/media/:id", getTitle(media));
    router.get("/genres", listGenres(media));
}

} // namespace kavrel::server
