#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ui/core/endpoint.h"

namespace kavrel {

// The records and endpoints of ongoing-season administration: a title's ongoing mode, its activation and its
// broadcast breaks. All endpoints are signed in; ids are percent-encoded into paths. Parsing is tolerant like the
// catalogue's: a member of the wrong type reads as absent.

// A broadcast break: a day on which no new episode comes.
struct OngoingPause {
    std::string id;
    std::string pauseDate;  // "YYYY-MM-DD"

    bool operator==(const OngoingPause&) const = default;
};

// The ongoing mode of one title as the service reports it.
struct OngoingRelease {
    std::string ongoingStatus;  // "ACTIVE" while in ongoing mode; anything else means not active
    std::optional<std::int64_t> ongoingSeasonNumber;
    std::int64_t naechsteStaffelNummer = 0;  // the number the next new season would get
    std::vector<OngoingPause> pauses;

    bool isActive() const { return ongoingStatus == "ACTIVE"; }
    bool operator==(const OngoingRelease&) const = default;
};

// The body of an activation, in one of two forms: with episodes already out, the weekly weekday (0 Sunday to
// 6 Saturday) and time ("HH:MM"); with none, the announced date ("YYYY-MM-DD"). Absent members are left out.
struct ActivationRequest {
    std::int64_t episodesNow = 0;
    std::optional<std::int64_t> releaseWeekday;
    std::optional<std::string> releaseTime;
    std::optional<std::string> announcedDate;

    bool operator==(const ActivationRequest&) const = default;
};

// The answer to an activation; numbers the service left out read as 0.
struct ActivationResult {
    std::int64_t seasonNumber = 0;
    std::int64_t notifiedUsers = 0;

    bool operator==(const ActivationResult&) const = default;
};

nlohmann::json toJson(const ActivationRequest& request);
// A pause without an id reads as none and is left out of the list.
OngoingRelease parseOngoingRelease(const nlohmann::json& record);
ActivationResult parseActivationResult(const nlohmann::json& record);

// GET /admin/ongoing-release/{titleId}
Endpoint<OngoingRelease> ongoingRelease(const std::string& titleId);
// POST /admin/ongoing-release/{titleId}/activate with the request.
Endpoint<ActivationResult> activateOngoingRelease(const std::string& titleId, const ActivationRequest& request);
// POST /admin/ongoing-release/{titleId}/deactivate without a body.
Endpoint<void> deactivateOngoingRelease(const std::string& titleId);
// POST /admin/ongoing-release/{titleId}/pauses {pauseDate}.
Endpoint<void> addOngoingPause(const std::string& titleId, const std::string& pauseDate);
// DELETE /admin/ongoing-release/{titleId}/pauses/{pauseId}
Endpoint<void> removeOngoingPause(const std::string& titleId, const std::string& pauseId);

}
