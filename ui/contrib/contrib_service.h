#pragma once

#include <string>
#include <vector>

#include "ui/contrib/contrib_records.h"
#include "ui/core/endpoint.h"
#include "ui/kit/node.h"

namespace kavrel {

class ServiceClient;
struct UploadResult;

// The service's endpoints for contributions, their review and the import tool. All are signed in; ids are
// percent-encoded into paths, search texts into queries exactly as typed.

// POST /submissions with the whole draft; answers the new submission's id.
Endpoint<std::string> createSubmission(const SubmissionData& data);
// PATCH /submissions/{id} with the whole draft again.
Endpoint<void> saveSubmission(const std::string& id, const SubmissionData& data);
// POST /submissions/{id}/submit.
Endpoint<void> handInSubmission(const std::string& id);
// POST /uploads/covers with `file` as the multipart part "file", with the session's access token and no refresh.
// False, and nothing sent, without an access token.
bool uploadCover(ServiceClient& client, const kit::PickedFile& file, Completion<UploadResult> done);

// The service's pages of the review queue are this long; a shorter page is the last.
inline constexpr std::size_t kReviewPageSize = 100;
// GET /admin/submissions: one page (from 1) of the submissions awaiting review, the longest waiting first.
Endpoint<std::vector<Submission>> openSubmissions(std::int64_t page = 1);
// POST /admin/submissions/{id}/approve with an empty object.
Endpoint<void> approveSubmission(const std::string& id);
// POST /admin/submissions/{id}/reject with `note` exactly as typed.
Endpoint<void> rejectSubmission(const std::string& id, const std::string& note);

// GET /admin/import/anilist/search?q=…
Endpoint<std::vector<ImportResult>> searchAniList(const std::string& text);
// GET /admin/import/tmdb/search?q=…&type=SERIES|MOVIE
Endpoint<std::vector<ImportResult>> searchTmdb(const std::string& text, const std::string& type);
// GET /admin/import/anilist/{anilistId}
Endpoint<ImportDetail> aniListDetail(const std::string& anilistId);
// GET /admin/import/tmdb/{tmdbType}/{externalId}
Endpoint<ImportDetail> tmdbDetail(const std::string& tmdbType, const std::string& externalId);
// POST /admin/import/fetch-cover {imageUrl}; answers the service path of the stored copy.
Endpoint<std::string> fetchImportCover(const std::string& imageUrl);

}
