/*
 * Turns the staff requests about ongoing titles into OngoingStore calls and the results back into
 * JSON. A request passes the sign-in guard, then the staff check, then a handler that reads the
 * path ids, then the body where one is expected, and only then calls the store. The form of the
 * input is checked here, while rules that depend on the title, its schedule or today's date come
 * back from the store as an OngoingRefusal, which one table maps to a status and text. The
 * handlers hold the store by reference, so it must outlive the router.
 */
#include "server/ongoing/ongoing_routes.h"

#include "server/common/time.h"
#include "server/http/auth_guard.h"
#include "server/http/json_body.h"
#include "server/http/router.h"
#include "server/http/staff_only.h"
#include "server/media/catalogue_values.h"
#include "server/ongoing/ongoing_store.h"

#include <nlohmann/json.hpp>

namespace kavrel::server {

namespace {

// 404 stands for a missing title or pause, 409 for a request that conflicts with the title's
// current state, and 400 for a date the caller has to change. A refusal added to the enum needs
// its row here, since refusalError consults nothing else.
constexpr RefusalAnswer<OngoingRefusal> kOngoingRefusalAnswers[] = {
    {OngoingRefusal::TitleNotFound, 404, kTextTitleNotFound},
    {OngoingRefusal::NoSeasons, 409, kTextTitleWithoutSeasons},
    {OngoingRefusal::AlreadyActive, 409, kTextOngoingAlreadyActive},
    {OngoingRefusal::NotInOngoingMode, 409, kTextOngoingNotActive},
    {OngoingRefusal::NotRunning, 409, kTextOngoingNotRunning},
    {OngoingRefusal::AnnouncedDateInPast, 400, kTextAnnouncedDateInPast},
    {OngoingRefusal::NotAReleaseDay, 400, kTextNotAReleaseDay},
    {OngoingRefusal::PauseTaken, 409, kTextPauseTaken},
    {OngoingRefusal::TooManyPauses, 409, kTextTooManyPauses},
    {OngoingRefusal::PauseNotFound, 404, kTextPauseNotFound},
};

ApiError refusalError(OngoingRefusal refusal) {
    return refusalAnswer(kOngoingRefusalAnswers, refusal);
}

nlohmann::json optionalInstant(const std::optional<std::int64_t>& instant) {
    return instant ? nlohmann::json(formatIsoUtc(*instant)) : nlohmann::json();
}

// Starts with every key present and null, or an empty array for pauses, and overwrites what the
// record knows. Clients therefore see the same keys for an inactive, an announced and a running
// title.
nlohmann::json recordJson(const OngoingRecord& record) {
    nlohmann::json answer{
        {"ongoingStatus", record.status},
        {"ongoingSeasonNumber", nullptr},
        {"naechsteStaffelNummer", record.nextSeasonNumber},
        {"announcedDate", nullptr},
        {"releaseWeekday", nullptr},
        {"releaseTime", nullptr},
        {"episodesAtActivation", nullptr},
        {"releasedEpisodes", nullptr},
        {"nextEpisodeAt", nullptr},
        {"pauses", nlohmann::json::array()},
    };
    if (const auto& release = record.release) {
        answer["ongoingSeasonNumber"] = release->seasonNumber;
        if (release->announcedDate)
            answer["announcedDate"] = *release->announcedDate;
        if (release->releaseWeekday)
            answer["releaseWeekday"] = *release->releaseWeekday;
        // Presence is tested, not the value, so a release at midnight is still shown. The stored
        // number becomes text such as "18:00".
        if (release->releaseMinute)
            answer["releaseTime"] = formatClockTime(static_cast<int>(*release->releaseMinute));
        answer["episodesAtActivation"] = release->episodesAtActivation;
        for (const auto& pause : release->pauses)
            answer["pauses"].push_back({{"id", pause.id}, {"pauseDate", formatCalendarDate(pause.day)}});
    }
    // Release and state are tested separately. A state without a next episode still reports
    // releasedEpisodes and leaves nextEpisodeAt null.
    if (record.state) {
        answer["releasedEpisodes"] = record.state->releasedEpisodes;
        answer["nextEpisodeAt"] = optionalInstant(record.state->nextEpisodeAt);
    }
    return answer;
}

// The two forms of an activation: episodesNow above 0 with releaseWeekday and releaseTime, or 0 with
// announcedDate. Fields of the other form are refused rather than ignored.
Result<Activation> readActivation(const RequestContext& context) {
    auto body = parseJsonObject(context);
    if (!body)
        return body.error();
    JsonFields fields(*body);
    // The field readers collect their complaints in fields, and one error() call after the last of
    // them answers for all. The values must not be used before that check.
    fields.refuseUnknown({"episodesNow", "releaseWeekday", "releaseTime", "announcedDate"});
    const auto episodesNow = fields.optionalInteger("episodesNow", 0, kMaxEpisodesNow);
    const auto weekday = fields.optionalInteger("releaseWeekday", 0, 6);
    const auto time = fields.optionalString("releaseTime");
    const auto announced = fields.optionalString("announcedDate");
    if (auto error = fields.error())
        return *error;
    // An absent count is not the same as 0, which is a valid value and selects the announcement
    // form.
    if (!episodesNow)
        return ApiError::badRequest(kTextEpisodesNowMissing);

    Activation activation;
    activation.episodesNow = *episodesNow;
    if (*episodesNow > 0) {
        if (announced)
            return ApiError::badRequest(kTextAnnouncementWithEpisodes);
        // Both are optionals, so weekday 0 counts as given.
        if (!weekday || !time)
            return ApiError::badRequest(kTextScheduleIncomplete);
        const auto minute = parseClockTime(*time);
        if (!minute)
            return ApiError::badRequest(kTextInvalidReleaseTime);
        activation.releaseWeekday = static_cast<int>(*weekday);
        activation.releaseMinute = *minute;
        return activation;
    }
    if (weekday || time)
        return ApiError::badRequest(kTextScheduleWithoutEpisodes);
    if (!announced)
        return ApiError::badRequest(kTextAnnouncementIncomplete);
    // Refuses dates that do not exist, such as 2027-02-30. Whether the day has already passed is
    // for the store to decide.
    const auto day = parseCalendarDate(*announced);
    if (!day)
        return ApiError::badRequest(kTextInvalidDate);
    activation.announcedDay = *day;
    return activation;
}

Handler readRecord(OngoingStore& ongoing) {
    return [&ongoing](RequestContext& context) -> Answer {
        // A path id that cannot be parsed gets the same 404 as a title that does not exist.
        const auto titleId = context.idParam<TitleId>("id");
        if (!titleId)
            return ApiError::notFound(kTextTitleNotFound);
        const auto record = ongoing.find(*titleId);
        if (!record)
            return ApiError::notFound(kTextTitleNotFound);
        return Answer::json(recordJson(*record));
    };
}

Handler activate(OngoingStore& ongoing) {
    return [&ongoing](RequestContext& context) -> Answer {
        const auto titleId = context.idParam<TitleId>("id");
        if (!titleId)
            return ApiError::notFound(kTextTitleNotFound);
        // The body is read before the store looks for the title, so a malformed body for an
        // unknown title answers 400 rather than 404.
        const auto activation = readActivation(context);
        if (!activation)
            return activation.error();
        // Needs the signed-in user, so this handler must stay behind the sign-in guard.
        const auto result = ongoing.activate(*titleId, *activation, context.user().id);
        if (const auto* refusal = std::get_if<OngoingRefusal>(&result))
            return refusalError(*refusal);
        const auto& activated = std::get<ActivationResult>(result);
        return Answer::json({{"seasonNumber", activated.seasonNumber}, {"notifiedUsers", activated.notifiedUsers}});
    };
}

Handler deactivate(OngoingStore& ongoing) {
    return [&ongoing](RequestContext& context) -> Answer {
        const auto titleId = context.idParam<TitleId>("id");
        if (!titleId)
            return ApiError::notFound(kTextTitleNotFound);
        // Here a returned value means refusal and an empty optional means success, the reverse of
        // find in readRecord.
        if (const auto refusal = ongoing.deactivate(*titleId))
            return refusalError(*refusal);
        return Answer::json({{"ongoingStatus", kOngoingInactive}});
    };
}

Handler addPause(OngoingStore& ongoing) {
    return [&ongoing](RequestContext& context) -> Answer {
        const auto titleId = context.idParam<TitleId>("id");
        if (!titleId)
            return ApiError::notFound(kTextTitleNotFound);
        auto body = parseJsonObject(context);
        if (!body)
            return body.error();
        JsonFields fields(*body);
        fields.refuseUnknown({"pauseDate"});
        const auto date = fields.optionalString("pauseDate");
        if (auto error = fields.error())
            return *error;
        // Reached only when the field is absent. A value of the wrong type, such as the number
        // 20270126, has already been answered by fields.error().
        if (!date)
            return ApiError::badRequest(kTextPauseDateMissing);
        const auto day = parseCalendarDate(*date);
        if (!day)
            return ApiError::badRequest(kTextInvalidDate);
        // The store checks the day against the schedule: with releases on Tuesdays, Wednesday
        // 2027-01-20 comes back as NotAReleaseDay.
        const auto added = ongoing.addPause(*titleId, *day);
        if (const auto* refusal = std::get_if<OngoingRefusal>(&added))
            return refusalError(*refusal);
        return Answer::json({{"id", std::get<OngoingPauseId>(added)}, {"pauseDate", formatCalendarDate(*day)}});
    };
}

Handler removePause(OngoingStore& ongoing) {
    return [&ongoing](RequestContext& context) -> Answer {
        const auto titleId = context.idParam<TitleId>("id");
        if (!titleId)
            return ApiError::notFound(kTextTitleNotFound);
        const auto pauseId = context.idParam<OngoingPauseId>("pauseId");
        if (!pauseId)
            return ApiError::notFound(kTextPauseNotFound);
        // Both ids go to the store, so a pause of another title is answered as not found instead
        // of being removed.
        if (const auto refusal = ongoing.removePause(*titleId, *pauseId))
            return refusalError(*refusal);
        return Answer::json({{"removed", true}});
    };
}

} // namespace

// authed wraps staffOnly, so a caller without a session gets 401 and a signed-in user without the
// role gets 403. A new route here needs both wrappers in this order.
void registerOngoingRoutes(Router& router, const AuthGuard& authed, OngoingStore& ongoing) {
    router.get("/admin/ongoing-release/:id", authed(staffOnly(readRecord(ongoing))));
    router.post("/admin/ongoing-release/:id/activate", authed(staffOnly(activate(ongoing))));
    router.post("/admin/ongoing-release/:id/deactivate", authed(staffOnly(deactivate(ongoing))));
    router.post("/admin/ongoing-release/:id/pauses", authed(staffOnly(addPause(ongoing))));
    router.del("/admin/ongoing-release/:id/pauses/:pauseId", authed(staffOnly(removePause(ongoing))));
}

} // namespace kavrel::server
