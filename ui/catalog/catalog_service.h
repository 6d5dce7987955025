#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ui/catalog/media_records.h"
#include "ui/core/endpoint.h"

namespace kavrel {

class ServiceClient;

// The service's endpoints for the library, the catalogue and the groups a title is shared into. An answer of the
// wrong shape fails with badAnswer(); ids are percent-encoded into paths.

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

// A member's role within one group: "OWNER" marks the owner, any other text an ordinary member.
inline constexpr const char* kOwnerRole = "OWNER";

struct GroupCounts {
    std::int64_t members = 0;
    std::int64_t posts = 0;

    bool operator==(const GroupCounts&) const = default;
};

// One of the signed-in user's groups, as the group list and the catalogue page's share menu show it.
struct GroupSummary {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    std::string myRole;
    GroupCounts count;  // the service's `_count`

    bool isOwner() const { return myRole == kOwnerRole; }
    bool operator==(const GroupSummary&) const = default;
};

// Groups without an id are left out.
std::vector<GroupSummary> parseGroupSummaries(const nlohmann::json& list);

// GET /groups (signed in).
Endpoint<std::vector<GroupSummary>> groupList();
// POST /groups/{id}/posts {mediaTitleId, note} (signed in); `note` is left out of the body when none is given.
Endpoint<void> shareTitleToGroup(const std::string& groupId, const std::string& titleId,
    const std::optional<std::string>& note = std::nullopt);

}
