/*
 * Describes the library, catalogue and group requests as Endpoints, pairing those that answer data
 * with a reader that produces records or fails with badAnswer(). Building an Endpoint sends
 * nothing. announceSeason differs: it sends two requests itself, the second using the id from the
 * first one's answer, and reports the outcome through `done`.
 */
#include "ui/catalog/catalog_service.h"

#include <nlohmann/json.hpp>

#include "ui/service/json_fields.h"
#include "ui/service/query_string.h"

namespace kavrel {

namespace {

using nlohmann::json;

std::string titlePath(const std::string& titleId) { return "/media/" + encodeUriComponent(titleId); }

std::string libraryEntryPath(const std::string& titleId) { return "/library/" + encodeUriComponent(titleId); }

Result<std::vector<LibraryEntry>> readLibrary(const json& answer) {
    if (!answer.is_array())
        return badAnswer();
    return parseLibraryEntries(answer);
}

Result<LibraryEntry> readEntry(const json& answer) {
    auto entry = parseLibraryEntry(answer);
    if (!entry)
        return badAnswer();
    return std::move(*entry);
}

Result<std::vector<MediaTitle>> readSearchPage(const json& answer) {
    // The order of these tests matters: operator[] on a const json must not be given a missing
    // key, so contains() has to come before it.
    if (!answer.is_object() || !answer.contains("items") || !answer["items"].is_array())
        return badAnswer();
    return parseMediaTitles(answer["items"]);
}

Result<MediaTitle> readTitle(const json& answer) {
    auto title = parseMediaTitle(answer);
    if (!title)
        return badAnswer();
    return std::move(*title);
}

Result<std::vector<Genre>> readGenres(const json& answer) {
    if (!answer.is_array())
        return badAnswer();
    return parseGenres(answer);
}

Result<std::vector<GroupSummary>> readGroupSummaries(const json& answer) {
    // Tested here because parseGroupSummaries() turns anything but an array into an empty list,
    // which would make a malformed answer look like a user without groups.
    if (!answer.is_array())
        return badAnswer();
    return parseGroupSummaries(answer);
}

}

Endpoint<std::vector<LibraryEntry>> libraryList(const LibraryFilters& filters) {
    return {signedIn("GET", libraryPath(filters.status, filters.type, filters.genre)), readLibrary};
}

Endpoint<LibraryEntry> saveLibraryEntry(const std::string& titleId, const json& changes) {
    return {signedIn("PUT", libraryEntryPath(titleId), changes), readEntry};
}

Endpoint<void> removeLibraryEntry(const std::string& titleId) {
    return {signedIn("DELETE", libraryEntryPath(titleId))};
}

Endpoint<std::vector<MediaTitle>> searchTitles(const std::string& q, const std::string& type, const std::string& genre) {
    return {publicGet(mediaSearchPath(q, type, genre)), readSearchPage};
}

Endpoint<MediaTitle> titleRecord(const std::string& titleId) { return {publicGet(titlePath(titleId)), readTitle}; }

Endpoint<std::vector<Genre>> genreList() { return {publicGet("/genres"), readGenres}; }

// The return value tells only whether the first request went out; whatever happens later reaches
// the caller through `done`. The client is held by reference until then and has to outlive both
// requests.
bool announceSeason(ServiceClient& client, const std::string& titleId, const std::string& date,
    Completion<json> done) {
    // The reader passes the JSON through unchanged, since the caller receives the whole created
    // submission.
    Endpoint<json> create{signedIn("POST", "/submissions",
                              json{{"targetMediaTitleId", titleId}, {"isAnnouncement", true}, {"announcedDate", date}}),
        [](const json& answer) -> Result<json> { return answer; }};
    return send(client, create, [&client, done = std::move(done)](Result<json> created) mutable {
        if (!created)
            return done(created.error());
        auto id = idField(*created, "id");
        // Without an id there is no path for the second request, so this counts as a failure
        // although the first request succeeded.
        if (!id)
            return done(badAnswer());
        Endpoint<void> submit{signedIn("POST", "/submissions/" + encodeUriComponent(*id) + "/submit")};
        // `done` is copied rather than moved into this callback, because it is needed once more
        // below when the second request cannot be sent. The submission can be moved, as its id has
        // already been read.
        auto finish = [submission = std::move(*created), done](Result<void> submitted) mutable {
            if (!submitted)
                return done(submitted.error());
            done(std::move(submission));
        };
        // The first request may have refreshed the session: the second goes out with the current token.
        if (!send(client, submit, Completion<void>(std::move(finish))))
            done(ServiceError{"Nicht angemeldet", std::nullopt});
    });
}

// Only the id is required. A record {"id": "g7", "name": "Anime"} becomes a group with no
// description, an empty role, for which isOwner() is false, and 0 members and posts.
std::vector<GroupSummary> parseGroupSummaries(const json& list) {
    std::vector<GroupSummary> groups;
    if (!list.is_array())
        return groups;
    for (const auto& record : list) {
        auto id = idField(record, "id");
        if (!id)
            continue;
        GroupSummary group;
        group.id = std::move(*id);
        group.name = stringField(record, "name").value_or("");
        group.description = stringField(record, "description");
        group.myRole = stringField(record, "myRole").value_or("");
        if (const json* counts = objectField(record, "_count")) {
            group.count.members = integerField(*counts, "members").value_or(0);
            group.count.posts = integerField(*counts, "posts").value_or(0);
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

Endpoint<std::vector<GroupSummary>> groupList() { return {signedIn("GET", "/groups"), readGroupSummaries}; }

Endpoint<void> shareTitleToGroup(const std::string& groupId, const std::string& titleId,
    const std::optional<std::string>& note) {
    json body{{"mediaTitleId", titleId}};
    // Only an absent note is left out; an empty string given as a note is still sent.
    if (note)
        body["note"] = *note;
    return {signedIn("POST", "/groups/" + encodeUriComponent(groupId) + "/posts", body)};
}

}
