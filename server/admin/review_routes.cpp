/*
 * Answers the three review endpoints by calling the submission store and the review, and turns
 * their refusals into HTTP errors. Each factory returns a handler that captures its services by
 * reference, so these must live as long as the router can call it. Approving and rejecting follow
 * one path: parse the id, let the review decide, map a refusal through the table, or else load the
 * submission again for the answer.
 */
#include "server/admin/review_routes.h"

#include "common/text_rules.h"
#include "server/http/auth_guard.h"
#include "server/http/json_body.h"
#include "server/http/router.h"
#include "server/http/staff_only.h"
#include "server/submissions/submission_review.h"
#include "server/submissions/submission_routes.h"
#include "server/submissions/submission_store.h"

#include <nlohmann/json.hpp>

namespace kavrel::server {

namespace {

struct ReviewRefusalAnswer {
    ReviewRefusalReason reason;
    int status;
    // Followed by the refusal's detail.
    const char* text;
};

// An empty text means that the refusal's detail is the whole message. For UnknownGenre the detail
// completes the sentence, so a missing "retro" ends the message with "retro".
constexpr ReviewRefusalAnswer kReviewRefusalAnswers[] = {
    {ReviewRefusalReason::NotFound, 404, kTextSubmissionNotFound},
    {ReviewRefusalReason::NotSubmitted, 409, kTextNotSubmittedYet},
    {ReviewRefusalReason::AlreadyDecided, 409, kTextAlreadyDecided},
    {ReviewRefusalReason::Incomplete, 409, ""},
    {ReviewRefusalReason::UnknownGenre, 409, kTextGenreMissingPrefix},
    {ReviewRefusalReason::Conflict, 409, ""},
};

ApiError refusalError(const ReviewRefusal& refusal) {
    for (const auto& answer : kReviewRefusalAnswers)
        if (answer.reason == refusal.reason)
            return ApiError{answer.status, {answer.text + refusal.detail}};
    // Reached only by a reason without a row in the table, so a new ReviewRefusalReason needs a
    // row there as well.
    return ApiError::internal();
}

Handler listPending(SubmissionStore& submissions) {
    return [&submissions](RequestContext& context) -> Answer {
        std::int64_t page = 1;
        // A missing or empty page means page 1. Text that parseId refuses and numbers above
        // kMaxReviewPage answer 400.
        if (const auto text = context.query("page"); text && !text->empty()) {
            const auto number = parseId(*text);
            if (!number || *number > kMaxReviewPage)
                return ApiError::badRequest(kTextInvalidPage);
            page = *number;
        }
        // Starts as an array, because a default json is null and a page past the end must answer
        // [].
        auto list = nlohmann::json::array();
        for (const auto& submission : submissions.listPending(page))
            list.push_back(submissionJson(submission));
        return Answer::json(list);
    };
}

Handler approve(SubmissionStore& submissions, SubmissionReview& review) {
    return [&submissions, &review](RequestContext& context) -> Answer {
        const auto id = context.idParam<SubmissionId>("id");
        // An id that cannot be parsed answers just like one that does not exist.
        if (!id)
            return ApiError::notFound(kTextSubmissionNotFound);
        const auto approved = review.approve(*id, context.user().id);
        if (const auto* refusal = std::get_if<ReviewRefusal>(&approved))
            return refusalError(*refusal);
        // Loaded after the decision, so the answer carries the new status.
        auto answer = submissionJson(*submissions.find(*id));
        answer["mediaTitleId"] = std::get<TitleId>(approved);
        return Answer::json(answer);
    };
}

Handler reject(SubmissionStore& submissions, SubmissionReview& review) {
    return [&submissions, &review](RequestContext& context) -> Answer {
        const auto id = context.idParam<SubmissionId>("id");
        if (!id)
            return ApiError::notFound(kTextSubmissionNotFound);
        auto body = parseJsonObject(context);
        if (!body)
            return body.error();
        JsonFields fields(*body);
        const auto note = fields.optionalString("note");
        // Asked before the note is used, so a field error is answered ahead of the missing reason.
        if (auto error = fields.error())
            return *error;
        // A note of only spaces, tabs and line breaks, such as " \n ", counts as none.
        if (!note || note->find_first_not_of(" \t\r\n") == std::string::npos)
            return ApiError::badRequest(kTextReviewNoteRequired);
        // Exactly 1000 still passes. size() would count bytes, and an umlaut takes two in UTF-8.
        if (characterCount(*note) > kMaxReviewNoteCharacters)
            return ApiError::badRequest(kTextReviewNoteTooLong);

        if (const auto refusal = review.reject(*id, context.user().id, *note))
            return refusalError(*refusal);
        return Answer::json(submissionJson(*submissions.find(*id)));
    };
}

} // namespace

void registerReviewRoutes(
    Router& router, const AuthGuard& authed, SubmissionStore& submissions, SubmissionReview& review) {
    // authed wraps staffOnly, so a request without a token gets 401 and a signed-in user below
    // moderator gets 403.
    router.get("/admin/submissions", authed(staffOnly(listPending(submissions))));
    router.post("/admin/submissions/:id/approve", authed(staffOnly(approve(submissions, review))));
    router.post("/admin/submissions/:id/reject", authed(staffOnly(reject(submissions, review))));
}

} // namespace kavrel::server
