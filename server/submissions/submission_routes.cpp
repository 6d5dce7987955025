/*
 * Answers the requests that create, save and hand in a submission draft, turning bodies into calls
 * on the submission store. Create and save read the fields and check them against the title they
 * name before writing; hand-in reads no body and checks the stored fields instead. Save and
 * hand-in start from ownDraft, which settles who may act and whether the draft is still open. A
 * check that fails returns its ApiError at once, so the store is asked to write only after the
 * checks before it have passed.
 */
#include "server/submissions/submission_routes.h"

#include "server/http/auth_guard.h"
#include "server/http/json_body.h"
#include "server/http/router.h"
#include "server/media/catalogue_values.h"
#include "server/media/media_store.h"
#include "server/ongoing/ongoing_schedule.h"
#include "server/submissions/submission_data.h"
#include "server/submissions/submission_store.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace kavrel::server {

namespace {

constexpr RefusalAnswer<SubmissionRefusal> kSubmissionRefusalAnswers[] = {
    {SubmissionRefusal::TooLarge, 400, kTextSubmissionTooLarge},
    {SubmissionRefusal::HourlyQuotaUsed, 429, kTextTooManySubmissions},
    {SubmissionRefusal::DraftQuotaUsed, 429, kTextTooManyDrafts},
};

ApiError refusalError(SubmissionRefusal refusal) {
    return refusalAnswer(kSubmissionRefusalAnswers, refusal);
}

// Today's date where the service is, as announcements are dated.
struct Calendar {
    // References, so a Calendar copied into a handler still reads the service's clock at request
    // time, not at registration.
    const Clock& clock;
    const TimeZone& zone;

    CalendarDay today() const { return zone.dayOf(clock.nowSeconds()); }
};

// Why the draft's fields cannot stand for the title they name as it is now: a missing title, an
// announcement for a film or for a past day, a change that contradicts the title. None when they can.
std::optional<ApiError> targetRefusal(const nlohmann::json& data, MediaStore& media, const Calendar& calendar) {
    // Without a target the draft proposes a new title, so there is nothing to compare it with.
    if (!data.contains("targetMediaTitleId"))
        return std::nullopt;
    // The id is dereferenced unchecked: data must have passed readSubmissionData, which refuses an
    // id such as "abc", or come from the store.
    const auto title = media.findSummary(TitleId{*parseId(data["targetMediaTitleId"].get<std::string>())});
    if (!title)
        return ApiError::notFound(kTextTitleNotFound);
    // Announcements return from this branch and never reach changeConflict.
    if (data.value("isAnnouncement", false)) {
        // Only the type counts: an ANIME title whose format is MOVIE can still be announced.
        if (title->type == "MOVIE")
            return ApiError::badRequest(kTextAnnouncementForMovie);
        // A missing or unreadable date passes here; readSubmissionData and missingForHandIn refuse
        // it. Today itself is allowed, as the comparison is strict.
        const auto day = parseCalendarDate(data.value("announcedDate", std::string()));
        if (day && *day < calendar.today())
            return ApiError::badRequest(kTextAnnouncementInPast);
        return std::nullopt;
    }
    if (auto conflict = changeConflict({title->type, title->animeFormat}, data))
        return ApiError::badRequest(std::move(*conflict));
    return std::nullopt;
}

// The stores are captured by reference and must outlive the handler; calendar is a parameter, so
// it has to be captured by value.
Handler createSubmission(SubmissionStore& submissions, MediaStore& media, Calendar calendar) {
    return [&submissions, &media, calendar](RequestContext& context) -> Answer {
        auto body = parseJsonObject(context);
        if (!body)
            return body.error();
        auto data = readSubmissionData(*body);
        if (!data)
            return data.error();
        if (auto refusal = targetRefusal(*data, media, calendar))
            return *refusal;

        std::optional<TitleId> target;
        if (data->contains("targetMediaTitleId"))
            target = TitleId{*parseId((*data)["targetMediaTitleId"].get<std::string>())};
        // The store applies the size limit and the quotas itself and returns either the new
        // submission or the reason it refused.
        const auto created = submissions.create(context.user().id, submissionKind(*data), target, *data);
        if (const auto* refusal = std::get_if<SubmissionRefusal>(&created))
            return refusalError(*refusal);
        return Answer::json(submissionJson(std::get<Submission>(created)), 201);
    };
}

// The target a draft's fields name, if any.
std::optional<TitleId> targetOf(const nlohmann::json& data) {
    if (!data.contains("targetMediaTitleId"))
        return std::nullopt;
    return TitleId{*parseId(data["targetMediaTitleId"].get<std::string>())};
}

// The draft the path names, when it belongs to the signed-in user and is still a draft; else the
// refusal. Someone else's draft is not found, as a missing one: its id tells nothing.
Result<Submission> ownDraft(const RequestContext& context, SubmissionStore& submissions) {
    const auto id = context.idParam<SubmissionId>("id");
    if (!id)
        return ApiError::notFound(kTextSubmissionNotFound);
    auto submission = submissions.find(*id);
    if (!submission || submission->user.id != context.user().id)
        return ApiError::notFound(kTextSubmissionNotFound);
    // Tested after the owner, so only the author can learn from a 409 that the submission exists.
    if (submission->status != kSubmissionStatusDraft)
        return ApiError{409, {kTextAlreadySubmitted}};
    return std::move(*submission);
}

Handler saveDraft(SubmissionStore& submissions, MediaStore& media, Calendar calendar) {
    return [&submissions, &media, calendar](RequestContext& context) -> Answer {
        // Comes before the body is read, so a stranger gets 404 whatever they send.
        const auto submission = ownDraft(context, submissions);
        if (!submission)
            return submission.error();
        const auto id = submission->id;
        auto body = parseJsonObject(context);
        if (!body)
            return body.error();
        auto data = readSubmissionData(*body);
        if (!data)
            return data.error();
        // The kind and the title concerned were settled by the create, and checked then.
        if (submissionKind(*data) != submission->kind || targetOf(*data) != submission->targetMediaTitleId)
            return ApiError::badRequest(kTextKindIsFixed);
        // Checked again because the title may have changed, or the announced day passed, since the
        // create.
        if (auto refusal = targetRefusal(*data, media, calendar))
            return *refusal;

        // Another request may hand the draft in after ownDraft looked at it, so the store can
        // still refuse; whatever is not TooLarge is answered as already submitted.
        if (const auto refusal = submissions.saveDraft(id, *data)) {
            if (*refusal == DraftSaveRefusal::TooLarge)
                return ApiError::badRequest(kTextSubmissionTooLarge);
            return ApiError{409, {kTextAlreadySubmitted}};
        }
        // Read again, since `submission` still holds the fields from before the save.
        return Answer::json(submissionJson(*submissions.find(id)));
    };
}

// Why the draft cannot be handed in yet; none when it can.
std::optional<ApiError> handInRefusal(const Submission& submission, MediaStore& media, const Calendar& calendar) {
    // Gaps in the draft are reported before conflicts with the title.
    if (auto missing = missingForHandIn(submission.kind, submission.data))
        return ApiError::badRequest(std::move(*missing));
    if (auto refusal = targetRefusal(submission.data, media, calendar))
        return refusal;
    // Genres are compared with the catalogue only at hand-in, so a draft may hold an unknown slug
    // until then. The first unknown one is named; an empty list passes.
    if (submission.data.contains("genres")) {
        const auto known = media.genres();
        for (const auto& slug : submission.data["genres"]) {
            const bool isKnown = std::any_of(
                known.begin(), known.end(), [&](const Genre& genre) { return genre.slug == slug.get<std::string>(); });
            if (!isKnown)
                return ApiError::badRequest(kTextUnknownGenrePrefix + slug.get<std::string>());
        }
    }
    return std::nullopt;
}

Handler submitSubmission(SubmissionStore& submissions, MediaStore& media, Calendar calendar) {
    return [&submissions, &media, calendar](RequestContext& context) -> Answer {
        const auto submission = ownDraft(context, submissions);
        if (!submission)
            return submission.error();
        const auto id = submission->id;
        if (auto refusal = handInRefusal(*submission, media, calendar))
            return *refusal;
        // False means the draft was no longer open, for example when two hand-ins overlap and the
        // other came first.
        if (!submissions.submit(id))
            return ApiError{409, {kTextAlreadySubmitted}};
        return Answer::json(submissionJson(*submissions.find(id)));
    };
}

} // namespace

// The handlers call context.user(), so they must be registered through `authed`, which answers 401
// when nobody is signed in.
void registerSubmissionRoutes(Router& router, const AuthGuard& authed, SubmissionStore& submissions, MediaStore& media,
    const Clock& clock, const TimeZone& zone) {
    const Calendar calendar{clock, zone};
    router.post("/submissions", authed(createSubmission(submissions, media, calendar)));
    router.patch("/submissions/:id", authed(saveDraft(submissions, media, calendar)));
    router.post("/submissions/:id/submit", authed(submitSubmission(submissions, media, calendar)));
}

} // namespace kavrel::server
