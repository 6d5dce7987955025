/*
 * Builds the requests of ongoing-season administration and turns the service's JSON answers into
 * records. An endpoint that expects data pairs its request with a reader; the reader refuses an
 * answer that is no object and hands the rest to a tolerant parser, which fills gaps with
 * defaults. Endpoints without a result carry just the request.
 */
#include "ui/contrib/ongoing_service.h"

#include <nlohmann/json.hpp>

#include "ui/service/json_fields.h"
#include "ui/service/query_string.h"

namespace kavrel {

using nlohmann::json;

namespace {

std::string ongoingPath(const std::string& titleId) { return "/admin/ongoing-release/" + encodeUriComponent(titleId); }

// An array or a bare text would otherwise pass through the tolerant parser and look like a title
// that is not active.
Result<OngoingRelease> readOngoingRelease(const json& answer) {
    if (!answer.is_object())
        return badAnswer();
    return parseOngoingRelease(answer);
}

Result<ActivationResult> readActivationResult(const json& answer) {
    if (!answer.is_object())
        return badAnswer();
    return parseActivationResult(answer);
}

}

json toJson(const ActivationRequest& request) {
    // The episode count is sent even when it is 0; an unset optional leaves its key out instead of
    // sending null.
    json body{{"episodesNow", request.episodesNow}};
    if (request.releaseWeekday)
        body["releaseWeekday"] = *request.releaseWeekday;
    if (request.releaseTime)
        body["releaseTime"] = *request.releaseTime;
    if (request.announcedDate)
        body["announcedDate"] = *request.announcedDate;
    return body;
}

OngoingRelease parseOngoingRelease(const json& record) {
    OngoingRelease release;
    release.ongoingStatus = stringField(record, "ongoingStatus").value_or("");
    release.ongoingSeasonNumber = integerField(record, "ongoingSeasonNumber");
    // A missing number becomes 0 here, while ongoingSeasonNumber above stays empty, so callers can
    // tell "none" from a number there.
    release.naechsteStaffelNummer = integerField(record, "naechsteStaffelNummer").value_or(0);
    if (record.is_object()) {
        if (auto pauses = record.find("pauses"); pauses != record.end() && pauses->is_array()) {
            for (const auto& element : *pauses) {
                // Removing a pause needs its id in the path, so an entry without one is dropped; a
                // missing date merely reads as empty text.
                if (auto id = idField(element, "id"))
                    release.pauses.push_back({std::move(*id), stringField(element, "pauseDate").value_or("")});
            }
        }
    }
    return release;
}

ActivationResult parseActivationResult(const json& record) {
    return {integerField(record, "seasonNumber").value_or(0), integerField(record, "notifiedUsers").value_or(0)};
}

Endpoint<OngoingRelease> ongoingRelease(const std::string& titleId) {
    return {signedIn("GET", ongoingPath(titleId)), readOngoingRelease};
}

Endpoint<ActivationResult> activateOngoingRelease(const std::string& titleId, const ActivationRequest& request) {
    return {signedIn("POST", ongoingPath(titleId) + "/activate", toJson(request)), readActivationResult};
}

Endpoint<void> deactivateOngoingRelease(const std::string& titleId) {
    return {signedIn("POST", ongoingPath(titleId) + "/deactivate")};
}

Endpoint<void> addOngoingPause(const std::string& titleId, const std::string& pauseDate) {
    // The nested braces give an object with one member, {"pauseDate": ...}, not an array.
    return {signedIn("POST", ongoingPath(titleId) + "/pauses", json{{"pauseDate", pauseDate}})};
}

Endpoint<void> removeOngoingPause(const std::string& titleId, const std::string& pauseId) {
    return {signedIn("DELETE", ongoingPath(titleId) + "/pauses/" + encodeUriComponent(pauseId))};
}

}
