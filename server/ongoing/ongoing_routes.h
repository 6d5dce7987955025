#pragma once

// The ongoing mode of airing titles, for moderators and above:
// GET /admin/ongoing-release/{id} the title's record {ongoingStatus, ongoingSeasonNumber, naechsteStaffelNummer,
//     pauses: [{id, pauseDate}], ...};
// POST /admin/ongoing-release/{id}/activate {episodesNow, releaseWeekday, releaseTime} runs a season on a weekly
//     schedule, {episodesNow: 0, announcedDate} announces one; answers {seasonNumber, notifiedUsers};
// POST /admin/ongoing-release/{id}/deactivate ends ongoing mode;
// POST /admin/ongoing-release/{id}/pauses {pauseDate} and DELETE /admin/ongoing-release/{id}/pauses/{pauseId}
//     add and remove breaks of the running season.

#include <cstdint>

namespace kavrel::server {

class AuthGuard;
class OngoingStore;
class Router;

// No season has more episodes out at once.
inline constexpr std::int64_t kMaxEpisodesNow = 5000;

inline constexpr const char* kTextOngoingAlreadyActive = "Dieser Titel ist bereits im fortlaufenden Modus";
inline constexpr const char* kTextOngoingNotActive = "Dieser Titel ist nicht im fortlaufenden Modus";
inline constexpr const char* kTextOngoingNotRunning = "Sendepausen gibt es nur für eine laufende Staffel";
inline constexpr const char* kTextTitleWithoutSeasons = "Dieser Titel hat keine Staffeln";
inline constexpr const char* kTextAnnouncedDateInPast = "Das Ankündigungsdatum liegt in der Vergangenheit";
inline constexpr const char* kTextNotAReleaseDay = "An diesem Tag erscheint keine Folge";
inline constexpr const char* kTextPauseTaken = "An diesem Tag ist bereits eine Pause eingetragen";
inline constexpr const char* kTextTooManyPauses = "Es sind bereits 100 Pausen eingetragen";
inline constexpr const char* kTextPauseNotFound = "Pause nicht gefunden";
inline constexpr const char* kTextEpisodesNowMissing = "Bitte angeben, wie viele Folgen bereits erschienen sind";
inline constexpr const char* kTextScheduleIncomplete = "Bitte Wochentag und Uhrzeit der neuen Folgen angeben";
inline constexpr const char* kTextScheduleWithoutEpisodes =
    "Wochentag und Uhrzeit gibt es nur, wenn bereits Folgen erschienen sind";
inline constexpr const char* kTextAnnouncementIncomplete = "Bitte ein Ankündigungsdatum angeben";
inline constexpr const char* kTextAnnouncementWithEpisodes =
    "Ein Ankündigungsdatum gibt es nur, solange noch keine Folge erschienen ist";
inline constexpr const char* kTextInvalidReleaseTime = "Die Uhrzeit muss zwischen 00:00 und 23:59 liegen (HH:MM)";
inline constexpr const char* kTextInvalidDate = "Dieses Datum gibt es nicht (JJJJ-MM-TT)";
inline constexpr const char* kTextPauseDateMissing = "Bitte ein Datum für die Pause angeben";

void registerOngoingRoutes(Router& router, const AuthGuard& authed, OngoingStore& ongoing);

} // namespace kavrel::server
