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

// The fields of the body checked and normalised: every known field with the right type and
// range (type and animeFormat from their enumerations, language a known code, releaseYear
// 1800-2100, genres distinct texts, seasons {number >= 1, episodeCount >= 0}, announcedDate a
// real date "YYYY-MM-DD", targetMediaTitleId an id, answered as text), and texts and lists within
// their lengths (a table in submission_data.cpp). Null fields count as absent and are left out, as
// are members the service does not know. An announcement needs targetMediaTitleId and
// announcedDate. Refused with every problem in one 400.
Result<nlohmann::json> readSubmissionData(const nlohmann::json& body);

// The fields of a title that a change suggestion can carry; approval sets those it carries.
inline constexpr const char* kTitleFields[] = {"type", "animeFormat", "originalTitle", "title", "description",
    "releaseYear", "studio", "coverUrl", "genres", "seasons"};

// What a draft of this kind still lacks to be handed in, as a German text that names it; none
// when it is complete. A new title needs its type and an original title or a title (a text that
// is not blank); a change suggestion at least one field of kTitleFields; an announcement its date.
std::optional<std::string> missingForHandIn(const std::string& kind, const nlohmann::json& data);

} // namespace kavrel::server
