#pragma once

// The draft fields of a submission, as a create sends them.

#include "server/http/answer.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace kavrel::server {

inline constexpr const char* kTextAnnouncementIncomplete =
    "Eine Ankündigung braucht den Titel und das Datum der neuen Staffel";
inline constexpr const char* kTextAnnouncementForMovie = "Für Filme können keine Staffeln angekündigt werden";

inline constexpr const char* kTextSeasonsMalformed =
    "Staffeln: Staffel-Nr. und Anzahl Folgen müssen ganze Zahlen ab 0 sein";
inline constexpr const char* kTextClearsOnlyInChanges = "Nur ein Änderungsvorschlag kann Angaben leeren";
inline constexpr const char* kTextClearedFieldsMalformed =
    "Leeren lassen sich nur Beschreibung (description), Release-Jahr (releaseYear), Studio (studio) und Cover "
    "(coverUrl)";
// After the field's label.
inline constexpr const char* kTextRequiredSuffix = " ist eine Pflichtangabe und kann nicht geleert werden";
inline constexpr const char* kTextSetAndClearedSuffix = " kann nicht zugleich gesetzt und geleert werden";
inline constexpr const char* kTextTypeNotByChange =
    "Typ: Der Typ eines Titels wird nicht per Änderungsvorschlag geändert, sondern von Moderatoren unter "
    "„Titel-Typ ändern“";
inline constexpr const char* kTextFormatOnlyForAnimeTitles = "Format: Nur Anime haben ein Format";
inline constexpr const char* kTextSeasonsWithoutSeasons =
    "Staffeln: Ein Film, Special oder AMV hat keine Staffeln";
inline constexpr const char* kTextSeasonNumberTwice = "Staffeln: Jede Staffel-Nr. darf nur einmal vorkommen";

struct TitleClassification;

// The fields of the body checked and normalised: every known field with the right type and
// range (type and animeFormat from their enumerations, language a known code, releaseYear
// 1800-2100, genres distinct texts, seasons {number >= 0, episodeCount >= 0}, announcedDate a
// real date "YYYY-MM-DD", targetMediaTitleId an id, answered as text), and texts and lists within
// their lengths (a table in submission_data.cpp). Null fields count as absent and are left out, as
// are members the service does not know. An announcement needs targetMediaTitleId and
// announcedDate. A change suggestion (a target, no announcement) may empty fields: clearedFields names
// them, and a blank description, studio or coverUrl counts as emptied; both are stored as clearedFields
// (in a fixed order), and a blank or emptied originalTitle or title is refused. Refused with every problem
// in one 400.
Result<nlohmann::json> readSubmissionData(const nlohmann::json& body);

// The fields of a title that a change suggestion can carry; approval sets those it carries.
inline constexpr const char* kTitleFields[] = {"type", "animeFormat", "originalTitle", "title", "description",
    "releaseYear", "studio", "coverUrl", "genres", "seasons"};

// What a draft of this kind still lacks to be handed in, as a German text that names it; none
// when it is complete. A new title needs its type and an original title or a title (a text that
// is not blank); a change suggestion at least one field of kTitleFields or one it empties; an
// announcement its date.
// Why a change suggestion cannot apply to a title of this classification, as a German text that names the
// field; none when it can. The type is not changed by suggestions (staff reclassify titles directly); a format
// only for anime; seasons only where the classification, with the suggested format, has seasons, and each
// number once.
std::optional<std::string> changeConflict(const TitleClassification& title, const nlohmann::json& data);

std::optional<std::string> missingForHandIn(const std::string& kind, const nlohmann::json& data);

} // namespace kavrel::server
