#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kavrel {

// The records of contributions: a submission's draft as the wizard edits it, a submission as the review queue
// lists it, and the import tool's hits and details. Parsing is tolerant like the catalogue's: a member of the
// wrong type reads as absent.

struct SeasonDraft {
    std::int64_t number = 0;
    std::int64_t episodeCount = 0;

    bool operator==(const SeasonDraft&) const = default;
};

// The draft of a submission: the body of every create and save, whole each time. An absent member is left out
// of the JSON text (never sent as null); an empty list is sent as an empty list.
struct SubmissionData {
    std::optional<std::string> type;         // "ANIME", "SERIES", "MOVIE"
    std::optional<std::string> animeFormat;  // anime only; absent means "SERIES"
    std::optional<std::string> originalTitle;
    std::optional<std::string> title;
    std::optional<std::string> language;
    std::optional<std::string> description;
    std::optional<std::int64_t> releaseYear;
    std::optional<std::string> studio;
    std::optional<std::vector<std::string>> genres;  // slugs in the order chosen
    std::optional<std::vector<SeasonDraft>> seasons;
    std::optional<std::string> coverUrl;
    std::optional<bool> isAnonymous;
    std::optional<std::string> targetMediaTitleId;
    std::optional<bool> isAnnouncement;
    std::optional<std::string> announcedDate;  // "YYYY-MM-DD"
    // Change suggestions: the fields ("description", "releaseYear", "studio", "coverUrl") the approval empties.
    std::optional<std::vector<std::string>> clearedFields;

    bool operator==(const SubmissionData&) const = default;
};

nlohmann::json toJson(const SubmissionData& data);
SubmissionData parseSubmissionData(const nlohmann::json& record);

// What a submission proposes. Any kind the service names other than the two below is a new title.
enum class SubmissionKind { NewTitle, EditTitle, Announcement };
SubmissionKind submissionKind(const std::string& kind);

struct Submission {
    std::string id;
    std::string kind;  // as the service sent it; see submissionKind()
    std::optional<std::string> targetMediaTitleId;
    SubmissionData data;
    std::string username;

    bool operator==(const Submission&) const = default;
};

// A submission without an id reads as none; so does every list element without one.
std::optional<Submission> parseSubmission(const nlohmann::json& record);
std::vector<Submission> parseSubmissions(const nlohmann::json& list);

// One result of an outside catalogue's search. AniList results carry `anilistId`, `format` and `episodes`;
// TMDB results carry `tmdbType` and `externalId`.
struct ImportResult {
    std::string anilistId;
    std::string tmdbType;
    std::string externalId;
    std::string title;
    std::string originalTitle;
    std::optional<std::string> coverImageUrl;
    std::optional<std::int64_t> releaseYear;
    std::string format;
    std::optional<std::int64_t> episodes;

    bool operator==(const ImportResult&) const = default;
};

std::vector<ImportResult> parseImportResults(const nlohmann::json& list);

// An outside title already converted into catalogue terms, and the absolute address of its cover.
struct ImportDetail {
    SubmissionData data;  // type, originalTitle, language, title, description, releaseYear, studio, genres, seasons
    std::optional<std::string> coverImageUrl;

    bool operator==(const ImportDetail&) const = default;
};

ImportDetail parseImportDetail(const nlohmann::json& record);

}
