#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ui/catalog/media_records.h"
#include "ui/core/endpoint.h"

namespace kavrel {

class ServiceClient;

// The service's endpoints for the library and the catalogue. An answer of the wrong shape fails with
// badAnswer(); ids are percent-encoded into paths.

// Set filters only; an empty string means "not set".
struct LibraryFilters {
    std::string status;
    std::string type;
    std::string genre;
};

// GET /library (signed in), with only the set filters as query keys.
Endpoint<std::vector<LibraryEntry>> libraryList(const LibraryFilters& filters);
// PUT /library/{titleId} (signed in) with `changes` as the body; answers the updated entry.
Endpoint<LibraryEntry> saveLibraryEntry(const std::string& titleId, const nlohmann::json& changes);
// DELETE /library/{titleId} (signed in).
Endpoint<void> removeLibraryEntry(const std::string& titleId);
// GET /media/search (public); `q` exactly as typed, each key only when non-empty. Answers the `items`.
Endpoint<std::vector<MediaTitle>> searchTitles(const std::string& q, const std::string& type, const std::string& genre);
// GET /media/{id} (public): the full record.
Endpoint<MediaTitle> titleRecord(const std::string& titleId);
// GET /genres (public).
Endpoint<std::vector<Genre>> genreList();

// POST /submissions {targetMediaTitleId, isAnnouncement, announcedDate}, then POST /submissions/{id}/submit, both
// signed in, each with the session's token of the moment. Succeeds with the created submission only when both
// succeeded; otherwise fails with the error of the request that failed (a created submission then stays as it
// is). False, and nothing sent, without an access token.
bool announceSeason(ServiceClient& client, const std::string& titleId, const std::string& date,
    Completion<nlohmann::json> done);

// The groups the title page shares into: GET /groups and POST /groups/{id}/posts {mediaTitleId}.
struct GroupChoice {
    std::string id;
    std::string name;
};
Endpoint<std::vector<GroupChoice>> myGroups();
Endpoint<void> shareTitleToGroup(const std::string& groupId, const std::string& titleId);

}
