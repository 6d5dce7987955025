/*
 * Converts between the JSON of the contribution endpoints and the plain structs the views work
 * with. toJson and parseSubmissionData mirror each other member by member, so a draft survives
 * being written and read back; a new draft member has to be added to both. The other parsers build
 * on each other: parseSubmissions walks an array, parseSubmission reads the draft nested under
 * "data", and parseImportDetail reuses the draft parser and narrows its result. Input of the wrong
 * shape is not reported: it ends as an absent optional, an empty text, a zero or a skipped
 * element.
 */
#include "ui/contrib/contrib_records.h"

#include <nlohmann/json.hpp>

#include "ui/service/json_fields.h"

namespace kavrel {

using nlohmann::json;

namespace {

// Looks at whether the optional holds a value, not at the value itself, so false, 0, "" and an
// empty list are still written.
template <class T>
void put(json& object, const char* key, const std::optional<T>& value) {
    if (value)
        object[key] = *value;
}

// Keeps a missing list apart from an empty one: a missing key or a non-array gives nullopt, while
// an array without a single usable element gives an empty list, which toJson would write as [].
std::optional<std::vector<std::string>> stringList(const json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_array())
        return std::nullopt;
    std::vector<std::string> values;
    for (const auto& element : *found) {
        // Elements of another type are dropped, not converted: ["drama", 3] becomes just "drama".
        if (element.is_string())
            values.push_back(element.get<std::string>());
    }
    return values;
}

std::optional<std::vector<SeasonDraft>> seasonList(const json& object) {
    auto found = object.find("seasons");
    if (found == object.end() || !found->is_array())
        return std::nullopt;
    std::vector<SeasonDraft> seasons;
    for (const auto& element : *found) {
        if (!element.is_object())
            continue;
        // A season object stays in the list even when a number is missing: {"number": 2} reads as
        // {2, 0}.
        seasons.push_back({integerField(element, "number").value_or(0), integerField(element, "episodeCount").value_or(0)});
    }
    return seasons;
}

}

json toJson(const SubmissionData& data) {
    json object = json::object();
    put(object, "type", data.type);
    put(object, "animeFormat", data.animeFormat);
    put(object, "originalTitle", data.originalTitle);
    put(object, "title", data.title);
    put(object, "language", data.language);
    put(object, "description", data.description);
    put(object, "releaseYear", data.releaseYear);
    put(object, "studio", data.studio);
    put(object, "genres", data.genres);
    // The array is built by hand because the elements are structs. Starting from json::array()
    // matters for an empty list: a default-constructed json would be written as null instead of
    // [].
    if (data.seasons) {
        json seasons = json::array();
        for (const auto& season : *data.seasons)
            seasons.push_back({{"number", season.number}, {"episodeCount", season.episodeCount}});
        object["seasons"] = std::move(seasons);
    }
    put(object, "coverUrl", data.coverUrl);
    put(object, "isAnonymous", data.isAnonymous);
    put(object, "targetMediaTitleId", data.targetMediaTitleId);
    put(object, "isAnnouncement", data.isAnnouncement);
    put(object, "announcedDate", data.announcedDate);
    put(object, "clearedFields", data.clearedFields);
    return object;
}

SubmissionData parseSubmissionData(const json& record) {
    SubmissionData data;
    if (!record.is_object())
        return data;
    data.type = stringField(record, "type");
    data.animeFormat = stringField(record, "animeFormat");
    data.originalTitle = stringField(record, "originalTitle");
    data.title = stringField(record, "title");
    data.language = stringField(record, "language");
    data.description = stringField(record, "description");
    data.releaseYear = integerField(record, "releaseYear");
    data.studio = stringField(record, "studio");
    data.genres = stringList(record, "genres");
    data.seasons = seasonList(record);
    data.coverUrl = stringField(record, "coverUrl");
    data.isAnonymous = boolField(record, "isAnonymous");
    // Read as an id and not as a text, so that a numeric 7 is accepted and becomes "7".
    data.targetMediaTitleId = idField(record, "targetMediaTitleId");
    data.isAnnouncement = boolField(record, "isAnnouncement");
    data.announcedDate = stringField(record, "announcedDate");
    data.clearedFields = stringList(record, "clearedFields");
    return data;
}

// The comparison is exact, including case, so "edit_title" counts as a new title.
SubmissionKind submissionKind(const std::string& kind) {
    if (kind == "EDIT_TITLE")
        return SubmissionKind::EditTitle;
    if (kind == "ANNOUNCEMENT")
        return SubmissionKind::Announcement;
    return SubmissionKind::NewTitle;
}

std::optional<Submission> parseSubmission(const json& record) {
    // The id is the only required member; what is read after it falls back to an empty text, an
    // absent optional or an empty draft.
    auto id = idField(record, "id");
    if (!id)
        return std::nullopt;
    Submission submission;
    submission.id = std::move(*id);
    submission.kind = stringField(record, "kind").value_or("");
    submission.targetMediaTitleId = idField(record, "targetMediaTitleId");
    if (const json* data = objectField(record, "data"))
        submission.data = parseSubmissionData(*data);
    if (const json* user = objectField(record, "user"))
        submission.username = stringField(*user, "username").value_or("");
    return submission;
}

std::vector<Submission> parseSubmissions(const json& list) {
    std::vector<Submission> submissions;
    if (!list.is_array())
        return submissions;
    for (const auto& record : list) {
        if (auto submission = parseSubmission(record))
            submissions.push_back(std::move(*submission));
    }
    return submissions;
}

std::vector<ImportResult> parseImportResults(const json& list) {
    std::vector<ImportResult> results;
    if (!list.is_array())
        return results;
    for (const auto& record : list) {
        if (!record.is_object())
            continue;
        // A result without any id is kept, with empty id texts. The members of both outside
        // catalogues are read from each record, so those of the other catalogue simply stay empty.
        ImportResult result;
        result.anilistId = idField(record, "anilistId").value_or("");
        result.tmdbType = stringField(record, "tmdbType").value_or("");
        result.externalId = idField(record, "externalId").value_or("");
        result.title = stringField(record, "title").value_or("");
        result.originalTitle = stringField(record, "originalTitle").value_or("");
        result.coverImageUrl = stringField(record, "coverImageUrl");
        result.releaseYear = integerField(record, "releaseYear");
        result.format = stringField(record, "format").value_or("");
        result.episodes = integerField(record, "episodes");
        results.push_back(std::move(result));
    }
    return results;
}

ImportDetail parseImportDetail(const json& record) {
    ImportDetail detail;
    if (!record.is_object())
        return detail;
    // Reading the whole draft first keeps the tolerance rules in one place. The copies below also
    // leave out coverUrl, which the import tool fills in once the cover is stored.
    SubmissionData whole = parseSubmissionData(record);
    // Only the catalogue fields pass on: a detail never names a target, an anonymity or a format.
    detail.data.type = whole.type;
    detail.data.originalTitle = whole.originalTitle;
    detail.data.language = whole.language;
    detail.data.title = whole.title;
    detail.data.description = whole.description;
    detail.data.releaseYear = whole.releaseYear;
    detail.data.studio = whole.studio;
    detail.data.genres = whole.genres;
    detail.data.seasons = whole.seasons;
    detail.coverImageUrl = stringField(record, "coverImageUrl");
    // An empty address counts as none, because the import tool decides by its presence whether to
    // request a stored copy.
    if (detail.coverImageUrl && detail.coverImageUrl->empty())
        detail.coverImageUrl.reset();
    return detail;
}

}
