/*
 * Turns feed requests into calls of the store, and the store's results into JSON or an error with
 * a fixed text. A page request has its number checked before the store is asked. A thanks passes
 * the guard, the id check and the allowance in this order before it reaches the store.
 */
#include "server/community/feed_routes.h"

#include "server/allowances/write_allowance.h"
#include "server/community/feed_store.h"
#include "server/http/auth_guard.h"
#include "server/http/router.h"

#include <nlohmann/json.hpp>

namespace kavrel::server {

namespace {

// The page asked for: 1 when absent or empty, else the digits of a number from 1 to kMaxFeedPage.
std::optional<std::int64_t> requestedPage(const RequestContext& context) {
    const auto text = context.query("page");
    if (!text || text->empty())
        return 1;
    const auto page = parseId(*text);
    // With the bound checked here, page=1000001 is refused before the store computes an offset
    // from it.
    if (!page || *page < 1 || *page > kMaxFeedPage)
        return std::nullopt;
    return page;
}

Handler listFeed(FeedStore& feed) {
    return [&feed](RequestContext& context) -> Answer {
        const auto page = requestedPage(context);
        if (!page)
            return ApiError::badRequest(kTextBadFeedPage);
        return Answer::json(feedPageJson(feed.page(*page)));
    };
}

Handler thank(FeedStore& feed, WriteAllowance& allowance) {
    return [&feed, &allowance](RequestContext& context) -> Answer {
        const auto itemId = context.idParam<FeedItemId>("id");
        if (!itemId)
            return ApiError::notFound(kTextFeedItemNotFound);
        // Taken before the store is asked, so a repeated thanks, one for the user's own item or
        // one for an unknown item uses up allowance too; an unreadable id does not.
        if (auto refusal = allowance.take(context.user().id, WriteKind::Thanks))
            return *refusal;
        const auto result = feed.thank(*itemId, context.user().id);
        if (const auto* refusal = std::get_if<ThanksRefusal>(&result)) {
            if (*refusal == ThanksRefusal::OwnItem)
                return ApiError::forbidden(kTextThanksOwnItem);
            return ApiError::notFound(kTextFeedItemNotFound);
        }
        return Answer::json({{"thanksCount", std::get<std::int64_t>(result)}});
    };
}

} // namespace

void registerFeedRoutes(Router& router, const AuthGuard& authed, FeedStore& feed, WriteAllowance& allowance) {
    router.get("/community/feed", listFeed(feed));
    // Only this handler needs the guard, since it reads context.user().
    router.post("/community/feed/:id/thanks", authed(thank(feed, allowance)));
}

} // namespace kavrel::server
