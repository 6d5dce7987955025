/*
 * Turns HTTP requests for a title's comments into calls on the two stores and their results into
 * JSON or an error text. Each handler checks the ids first, then the body or the ownership, and
 * touches the comment table last. Adding and removing read the signed-in user from the context, so
 * they are registered behind the guard; listing is not. The handlers hold references to the
 * stores, which therefore have to outlive the router's use of them.
 */
#include "server/comments/comment_routes.h"

#include "server/comments/comment_store.h"
#include "common/text_rules.h"
#include "server/http/auth_guard.h"
#include "server/http/json_body.h"
#include "server/http/router.h"
#include "server/media/catalogue_values.h"
#include "server/media/media_store.h"

#include <nlohmann/json.hpp>

namespace kavrel::server {

namespace {

struct QuotaText {
    CommentQuota quota;
    const char* text;
};

constexpr QuotaText kQuotaTexts[] = {
    {CommentQuota::PerMinute, kTextCommentsPerMinute},
    {CommentQuota::PerDay, kTextCommentsPerDay},
};

const char* quotaText(CommentQuota quota) {
    for (const auto& entry : kQuotaTexts)
        if (entry.quota == quota)
            return entry.text;
    // Reached only by a quota without an entry in the table.
    return kTextCommentsPerDay;
}

Handler listComments(MediaStore& media, CommentStore& comments) {
    return [&media, &comments](RequestContext& context) -> Answer {
        const auto titleId = context.idParam<TitleId>("id");
        // A malformed id and an unknown title get the same 404; the first test also keeps an empty
        // optional from being dereferenced.
        if (!titleId || !media.exists(*titleId))
            return ApiError::notFound(kTextTitleNotFound);
        auto list = nlohmann::json::array();
        for (const auto& comment : comments.list(*titleId))
            list.push_back(commentJson(comment));
        return Answer::json(list);
    };
}

Handler addComment(MediaStore& media, CommentStore& comments) {
    return [&media, &comments](RequestContext& context) -> Answer {
        const auto titleId = context.idParam<TitleId>("id");
        if (!titleId || !media.exists(*titleId))
            return ApiError::notFound(kTextTitleNotFound);
        auto body = parseJsonObject(context);
        if (!body)
            return body.error();
        JsonFields fields(*body);
        const auto content = fields.requiredString("content");
        // Has to come before content is dereferenced: a missing or wrongly typed field leaves its
        // error here.
        if (auto error = fields.error())
            return *error;
        // All later checks and the store work on the trimmed text, so 1000 characters with two
        // blanks on either side are still accepted.
        const auto trimmed = trimBlanks(*content);
        if (trimmed.empty())
            return ApiError::badRequest(kTextCommentEmpty);
        if (characterCount(trimmed) > kMaxCommentCharacters)
            return ApiError::badRequest(kTextCommentTooLong);
        if (trimmed.find('\0') != std::string::npos)
            return ApiError::badRequest(kTextBadRequest);
        const auto posted = comments.post(*titleId, context.user().id, trimmed);
        // The store answers with either a quota or the new comment, so std::get below cannot throw
        // once this branch is passed.
        if (const auto* quota = std::get_if<CommentQuota>(&posted))
            return ApiError::tooManyRequests(quotaText(*quota));
        return Answer::json(commentJson(std::get<TitleComment>(posted)), 201);
    };
}

Handler removeComment(CommentStore& comments) {
    return [&comments](RequestContext& context) -> Answer {
        const auto titleId = context.idParam<TitleId>("id");
        const auto commentId = context.idParam<CommentId>("commentId");
        if (!titleId || !commentId)
            return ApiError::notFound(kTextCommentNotFound);
        const auto comment = comments.find(*commentId);
        // A comment asked for under another title's path counts as not found, even for its author.
        if (!comment || comment->mediaTitleId != *titleId)
            return ApiError::notFound(kTextCommentNotFound);
        // The store's remove does not look at the owner, so this check is the only one before the
        // delete.
        if (comment->user.id != context.user().id)
            return ApiError::forbidden(kTextNotYourComment);
        // If another request deletes the comment after the find, the delete matches no row and the
        // answer is the same.
        comments.remove(*commentId);
        return Answer::json({{"removed", true}});
    };
}

} // namespace

void registerCommentRoutes(Router& router, const AuthGuard& authed, MediaStore& media, CommentStore& comments) {
    router.get("/media/:id/comments", listComments(media, comments));
    // The guard runs before the handler, so a request without sign-in gets 401 even when the title
    // or comment does not exist.
    router.post("/media/:id/comments", authed(addComment(media, comments)));
    router.del("/media/:id/comments/:commentId", authed(removeComment(comments)));
}

} // namespace kavrel::server
