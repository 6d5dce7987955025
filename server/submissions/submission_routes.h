#pragma once

// POST /submissions (a new draft, within its author's allowances per hour and of open drafts),
// each refused when it cannot apply to the title it names (changeConflict) or announces a past date,
// PATCH /submissions/{id} (its author saves the whole draft again; a field left out is cleared) and
// POST /submissions/{id}/submit (hand it in for review, once it has what its kind needs).

namespace kavrel::server {

class AuthGuard;
class Clock;
class MediaStore;
class Router;
class SubmissionStore;
class TimeZone;

inline constexpr const char* kTextSubmissionNotFound = "Einreichung nicht gefunden";
inline constexpr const char* kTextAlreadySubmitted = "Diese Einreichung wurde bereits eingereicht";
inline constexpr const char* kTextKindIsFixed =
    "Art und Titel einer Einreichung lassen sich nach dem Anlegen nicht mehr ändern";
inline constexpr const char* kTextUnknownGenrePrefix = "Unbekanntes Genre: ";
inline constexpr const char* kTextSubmissionTooLarge = "Die Einreichung ist zu groß";
inline constexpr const char* kTextTooManySubmissions =
    "Zu viele Einreichungen in kurzer Zeit. Bitte später erneut versuchen.";
inline constexpr const char* kTextTooManyDrafts = "Zu viele offene Entwürfe. Bitte reiche zuerst vorhandene ein.";
inline constexpr const char* kTextAnnouncementInPast = "Datum der neuen Staffel: Das Datum liegt in der Vergangenheit";

// Dates of announcements are checked against today in `zone` by `clock`; both must outlive the routes.
void registerSubmissionRoutes(Router& router, const AuthGuard& authed, SubmissionStore& submissions, MediaStore& media,
    const Clock& clock, const TimeZone& zone);

} // namespace kavrel::server
