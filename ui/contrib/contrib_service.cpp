/*
 * Builds the requests for contributions, their review and the import tool, and pairs those whose
 * answer matters with a function that reads it. Only uploadCover acts on a client itself; the
 * other functions return an endpoint for the caller to send. The readers check the outer shape of
 * an answer and leave its elements to the tolerant record parsers, so a wrong whole is a failure
 * while wrong parts are skipped or defaulted.
 */
#include "ui/contrib/contrib_service.h"

#include <nlohmann/json.hpp>

#include "ui/service/json_fields.h"
#include "ui/service/query_string.h"
#include "ui/service/service_client.h"

namespace kavrel {

using nlohmann::json;

namespace {

// Encoding the id keeps it within one path segment: "a/b" gives "/submissions/a%2Fb".
std::string submissionPath(const std::string& id) { return "/submissions/" + encodeUriComponent(id); }
std::string reviewPath(const std::string& id) { return "/admin/submissions/" + encodeUriComponent(id); }

Result<std::string> readId(const json& answer) {
    if (auto id = idField(answer, "id"))
        return std::move(*id);
    return badAnswer();
}

Result<std::string> readUrl(const json& answer) {
    // An empty path is refused like a missing one, since the import tool puts the result straight
    // into the draft's coverUrl.
    if (auto url = stringField(answer, "url"); url && !url->empty())
        return std::move(*url);
    return badAnswer();
}

Result<std::vector<Submission>> readSubmissions(const json& answer) {
    // parseSubmissions would turn a non-array into an empty list, which looks like an empty queue;
    // checking here makes it a failure instead.
    if (!answer.is_array())
        return badAnswer();
    return parseSubmissions(answer);
}

Result<std::vector<ImportResult>> readImportResults(const json& answer) {
    if (!answer.is_array())
        return badAnswer();
    return parseImportResults(answer);
}

Result<ImportDetail> readImportDetail(const json& answer) {
    // Without this check a non-object would read as an empty detail, and the import would go on
    // with an empty draft.
    if (!answer.is_object())
        return badAnswer();
    return parseImportDetail(answer);
}

}

Endpoint<std::string> createSubmission(const SubmissionData& data) {
    return {signedIn("POST", "/submissions", toJson(data)), readId};
}

Endpoint<void> saveSubmission(const std::string& id, const SubmissionData& data) {
    return {signedIn("PATCH", submissionPath(id), toJson(data))};
}

Endpoint<void> handInSubmission(const std::string& id) { return {signedIn("POST", submissionPath(id) + "/submit")}; }

bool uploadCover(ServiceClient& client, const kit::PickedFile& file, Completion<UploadResult> done) {
    return uploadImage(client, "/uploads/covers", file, std::move(done));
}

Endpoint<std::vector<Submission>> openSubmissions(std::int64_t page) {
    // Page 1 goes without the parameter; page 2 gives "/admin/submissions?page=2".
    return {signedIn("GET", page == 1 ? "/admin/submissions" : "/admin/submissions?page=" + std::to_string(page)),
        readSubmissions};
}

Endpoint<void> approveSubmission(const std::string& id) {
    // The empty object makes the body "{}", whereas handInSubmission passes no body at all.
    return {signedIn("POST", reviewPath(id) + "/approve", json::object())};
}

Endpoint<void> rejectSubmission(const std::string& id, const std::string& note) {
    return {signedIn("POST", reviewPath(id) + "/reject", json{{"note", note}})};
}

Endpoint<std::vector<ImportResult>> searchAniList(const std::string& text) {
    return {signedIn("GET", "/admin/import/anilist/search?q=" + encodeUriComponent(text)), readImportResults};
}

Endpoint<std::vector<ImportResult>> searchTmdb(const std::string& text, const std::string& type) {
    return {signedIn("GET", "/admin/import/tmdb/search?q=" + encodeUriComponent(text) + "&type=" + encodeUriComponent(type)),
        readImportResults};
}

Endpoint<ImportDetail> aniListDetail(const std::string& anilistId) {
    return {signedIn("GET", "/admin/import/anilist/" + encodeUriComponent(anilistId)), readImportDetail};
}

Endpoint<ImportDetail> tmdbDetail(const std::string& tmdbType, const std::string& externalId) {
    return {signedIn("GET", "/admin/import/tmdb/" + encodeUriComponent(tmdbType) + "/" + encodeUriComponent(externalId)),
        readImportDetail};
}

Endpoint<std::string> fetchImportCover(const std::string& imageUrl) {
    return {signedIn("POST", "/admin/import/fetch-cover", json{{"imageUrl", imageUrl}}), readUrl};
}

}
