#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ui/library/media_records.h"
#include "ui/service/result.h"

namespace kavrel {

class ServiceClient;

// The service operations on the library and the catalogue. Every call completes later on the UI loop; an answer
// of the wrong shape fails with "Ungültige Antwort des Servers". Ids are percent-encoded into paths.

// Set filters only; an empty string means "not set".
struct LibraryFilters {
    std::string status;
    std::string type;
    std::string genre;
};

struct TitleSeasons {
    std::string id;
    SeasonProgress seasons;
};

// GET /library (authorised), with only the set filters as query keys.
void fetchLibrary(ServiceClient& client, const std::string& token, const LibraryFilters& filters,
    Completion<std::vector<LibraryEntry>> done);
// PUT /library/{titleId} (authorised) with `changes` as the body; answers the updated entry.
void saveLibraryEntry(ServiceClient& client, const std::string& token, const std::string& titleId,
    const nlohmann::json& changes, Completion<LibraryEntry> done);
// DELETE /library/{titleId} (authorised).
void removeLibraryEntry(ServiceClient& client, const std::string& token, const std::string& titleId,
    Completion<void> done);
// GET /media/search (public); `q` exactly as typed, each key only when non-empty. Answers the `items`.
void searchTitles(ServiceClient& client, const std::string& q, const std::string& type, const std::string& genre,
    Completion<std::vector<MediaTitle>> done);
// GET /media/{id} (public): the full record.
void fetchTitle(ServiceClient& client, const std::string& titleId, Completion<MediaTitle> done);
// GET /media/{id} (public), reduced to the id and the seasons in the service's order.
void fetchTitleSeasons(ServiceClient& client, const std::string& titleId, Completion<TitleSeasons> done);
// GET /genres (public).
void fetchGenres(ServiceClient& client, Completion<std::vector<Genre>> done);
// POST /submissions {targetMediaTitleId, isAnnouncement, announcedDate}, then POST /submissions/{id}/submit, both
// authorised. Succeeds with the created submission only when both succeeded; otherwise fails with the error of the
// request that failed (a created submission then stays as it is).
void announceSeason(ServiceClient& client, const std::string& token, const std::string& titleId,
    const std::string& date, Completion<nlohmann::json> done);

// The same for the groups the title page shares into: GET /groups and POST /groups/{id}/posts.
struct GroupChoice {
    std::string id;
    std::string name;
};
void fetchMyGroups(ServiceClient& client, const std::string& token, Completion<std::vector<GroupChoice>> done);
void shareTitleToGroup(ServiceClient& client, const std::string& token, const std::string& groupId,
    const std::string& titleId, Completion<void> done);

}
