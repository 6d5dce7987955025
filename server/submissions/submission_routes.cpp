#include "server/submissions/submission_routes.h"

#include "server/common/time.h"
#include "server/http/auth_guard.h"
#include "server/http/json_body.h"
#include "server/http/router.h"
#include "server/media/catalogue_values.h"
#include "server/media/media_store.h"
#include "server/submissions/submission_data.h"
#include "server/submissions/submission_store.h"

#include <nlohmann/json.hpp>

namespace kavrel::server {

namespace {

struct RefusalAnswer {
    SubmissionRefusal refusal;
    int status;
    const char* text;
};

constexpr RefusalAnswer kRefusalAnswers[] = {
    {SubmissionRefusal::TooLarge, 400, kTextSubmissionTooLarge},
    {SubmissionRefusal::HourlyQuotaUsed, 429, kTextTooManySubmissions},
    {SubmissionRefusal::DraftQuotaUsed, 429, kTextTooManyDrafts},
};

ApiError refusalError(SubmissionRefusal refusal) {
    for (const auto& answer : kRefusalAnswers)
        if (answer.refusal == refusal)
            return ApiError{answer.status, {answer.text}};
    return ApiError::internal();
}

Handler createSubmission(SubmissionStore& submissions, MediaStore& media) {
    return [&submissions, &media](RequestContext& context) -> Answer {
        auto body = parseJsonObject(context);
        if (!body)
            return body.error();
        auto data = readSubmissionData(*body);
        if (!data)
            return data.error();

        std::optional<TitleId> target;
        if (data->contains("targetMediaTitleId")) {
            target = TitleId{*parseId((*data)["targetMediaTitleId"].get<std::string>())};
            const auto title = media.findSummary(*target);
            if (!title)
                return ApiError::notFound(kTextTitleNotFound);
            if (data->value("isAnnouncement", false) && title->type == "MOVIE")
                return ApiError::badRequest(kTextAnnouncementForMovie);
        }
        const auto created = submissions.create(context.user().id, submissionKind(*data), target, *data);
        if (const auto* refusal = std::get_if<SubmissionRefusal>(&created))
            return refusalError(*refusal);
        return Answer::json(submissionJson(std::get<Submission>(created)), 201);
    };
}

Handler submitSubmission(SubmissionStore& submissions) {
    return [&submissions](RequestContext& context) -> Answer {
        const auto id = context.idParam<SubmissionId>("id");
        if (!id)
            return ApiError::notFound(kTextSubmissionNotFound);
        const auto submission = submissions.find(*id);
        if (!submission)
            return ApiError::notFound(kTextSubmissionNotFound);
        if (submission->user.id != context.user().id)
            return ApiError::forbidden(kTextNotYourSubmission);
        if (!submissions.submit(*id, nowSeconds()))
            return ApiError{409, {kTextAlreadySubmitted}};
        return Answer::json(submissionJson(*submissions.find(*id)));
    };
}

} // namespace

void registerSubmissionRoutes(Router& router, const AuthGuard& authed, SubmissionStore& submissions, MediaStore& media) {
    router.post("/submissions", authed(createSubmission(submissions, media)));
    router.post("/submissions/:id/submit", authed(submitSubmission(submissions)));
}

} // namespace kavrel::server
