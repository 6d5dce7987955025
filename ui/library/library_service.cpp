/*
 * Requests for the library, the catalogue, season announcements and groups, each reporting through
 * a completion. A function builds a path and options, sends them with sendWithRefresh and checks
 * the shape of the JSON before passing typed data on. A failed request hands its own error to the
 * caller, and an answer of the wrong shape becomes one shared error. Calls for a user's own data
 * take a token, while search, title and genres go out without one. Announcing a season is the one
 * call that needs two requests in a row.
 */
#include "ui/library/library_service.h"

#include <nlohmann/json.hpp>

#include "ui/service/json_fields.h"
#include "ui/service/query_string.h"
#include "ui/service/service_client.h"
#include "ui/service/session.h"

namespace kavrel {

namespace {

using nlohmann::json;

// The one error for every answer that arrived but cannot be used, so callers see the same message
// whichever call it was.
const ServiceError kBadAnswer{"Ungültige Antwort des Servers", std::nullopt};

// Adds the token as a bearer header. A request with a body sets it on the returned options
// afterwards.
RequestOptions authed(const std::string& token, std::string method = "GET") {
    RequestOptions options;
    options.method = std::move(method);
    options.headers.push_back(bearer(token));
    return options;
}

std::string titlePath(const std::string& titleId) {
    return "/media/" + encodeUriComponent(titleId);
}

}

// The filters end up in the path. An empty array is a valid answer and gives an empty library,
// whereas anything but an array is an error.
void fetchLibrary(ServiceClient& client, const std::string& token, const LibraryFilters& filters,
    Completion<std::vector<LibraryEntry>> done) {
    client.sendWithRefresh(libraryPath(filters.status, filters.type, filters.genre), authed(token),
        [done = std::move(done)](Result<json> result) {
            if (!result)
                return done(result.error());
            if (!result->is_array())
                return done(kBadAnswer);
            done(parseLibraryEntries(*result));
        });
}

// Adding and changing share this call: the title id in the path names the entry, and the body
// holds the fields to set, which may be an empty object. The entry passed on is read from the
// answer, so the caller gets the service's state and not its own changes.
void saveLibraryEntry(ServiceClient& client, const std::string& token, const std::string& titleId,
    const json& changes, Completion<LibraryEntry> done) {
    auto options = authed(token, "PUT");
    options.body = bodyText(changes);
    client.sendWithRefresh("/library/" + encodeUriComponent(titleId), std::move(options),
        [done = std::move(done)](Result<json> result) {
            if (!result)
                return done(result.error());
            // One record is expected, so if it cannot be read there is nothing to pass on and the
            // call fails.
            auto entry = parseLibraryEntry(*result);
            if (!entry)
                return done(kBadAnswer);
            done(std::move(*entry));
        });
}

// Success alone counts; the content of the answer is not looked at.
void removeLibraryEntry(ServiceClient& client, const std::string& token, const std::string& titleId,
    Completion<void> done) {
    client.sendWithRefresh("/library/" + encodeUriComponent(titleId), authed(token, "DELETE"),
        [done = std::move(done)](Result<json> result) {
            if (!result)
                return done(result.error());
            done({});
        });
}

void searchTitles(ServiceClient& client, const std::string& q, const std::string& type, const std::string& genre,
    Completion<std::vector<MediaTitle>> done) {
    client.sendWithRefresh(mediaSearchPath(q, type, genre), RequestOptions{},
        [done = std::move(done)](Result<json> result) {
            if (!result)
                return done(result.error());
            // The order of the tests matters. Indexing by name throws on an array and would insert
            // a null for a missing key, so "items" is read only once the answer is known to be an
            // object that has it.
            if (!result->is_object() || !result->contains("items") || !(*result)["items"].is_array())
                return done(kBadAnswer);
            done(parseMediaTitles((*result)["items"]));
        });
}

// The options stay at their defaults, so no token is added here.
void fetchTitle(ServiceClient& client, const std::string& titleId, Completion<MediaTitle> done) {
    client.sendWithRefresh(titlePath(titleId), RequestOptions{}, [done = std::move(done)](Result<json> result) {
        if (!result)
            return done(result.error());
        auto title = parseMediaTitle(*result);
        if (!title)
            return done(kBadAnswer);
        done(std::move(*title));
    });
}

// Loads the whole title and keeps only its id and seasons, so both calls share the same checks and
// errors. The id is the one in the parsed record, not the argument.
void fetchTitleSeasons(ServiceClient& client, const std::string& titleId, Completion<TitleSeasons> done) {
    fetchTitle(client, titleId, [done = std::move(done)](Result<MediaTitle> title) {
        if (!title)
            return done(title.error());
        done(TitleSeasons{title->id, std::move(title->seasons)});
    });
}

void fetchGenres(ServiceClient& client, Completion<std::vector<Genre>> done) {
    client.sendWithRefresh("/genres", RequestOptions{}, [done = std::move(done)](Result<json> result) {
        if (!result)
            return done(result.error());
        if (!result->is_array())
            return done(kBadAnswer);
        done(parseGenres(*result));
    });
}

// Creates a submission and then submits it under the id from the first answer. The completion is
// called once: with the error of whichever step failed, or with the record from the first answer
// after the second has succeeded.
void announceSeason(ServiceClient& client, const std::string& token, const std::string& titleId,
    const std::string& date, Completion<json> done) {
    auto options = authed(token, "POST");
    options.body = bodyText(json{{"targetMediaTitleId", titleId}, {"isAnnouncement", true}, {"announcedDate", date}});
    // The client is captured by reference for the second request, so it must still exist when the
    // first answer arrives. The lambda is mutable because it moves the completion, and the created
    // record, on into the next one.
    client.sendWithRefresh("/submissions", std::move(options),
        [&client, token, done = std::move(done)](Result<json> created) mutable {
            if (!created)
                return done(created.error());
            // Without an id there is no path for the second request, so the chain ends here.
            auto id = idField(*created, "id");
            if (!id)
                return done(kBadAnswer);
            // The first request may have refreshed the session: the second goes out with the current token.
            auto current = client.session().accessToken().value_or(token);
            client.sendWithRefresh("/submissions/" + encodeUriComponent(*id) + "/submit", authed(current, "POST"),
                [submission = std::move(*created), done = std::move(done)](Result<json> submitted) mutable {
                    if (!submitted)
                        return done(submitted.error());
                    // The second answer is used only to tell success from failure; its content is
                    // dropped in favour of the created record.
                    done(std::move(submission));
                });
        });
}

// Keeps the service's order. The result can be shorter than the answer, because elements without
// an id are left out.
void fetchMyGroups(ServiceClient& client, const std::string& token, Completion<std::vector<GroupChoice>> done) {
    client.sendWithRefresh("/groups", authed(token), [done = std::move(done)](Result<json> result) {
        if (!result)
            return done(result.error());
        if (!result->is_array())
            return done(kBadAnswer);
        std::vector<GroupChoice> groups;
        for (const auto& item : *result) {
            auto id = idField(item, "id");
            // A group without an id could not be shared to, so it is skipped. One without a name
            // stays, with an empty text.
            if (!id)
                continue;
            groups.push_back({std::move(*id), stringField(item, "name").value_or("")});
        }
        done(std::move(groups));
    });
}

// The title travels in the body and the group in the path. As with removing an entry, the caller
// learns only whether it worked, not which post was created.
void shareTitleToGroup(ServiceClient& client, const std::string& token, const std::string& groupId,
    const std::string& titleId, Completion<void> done) {
    auto options = authed(token, "POST");
    options.body = bodyText(json{{"mediaTitleId", titleId}});
    client.sendWithRefresh("/groups/" + encodeUriComponent(groupId) + "/posts", std::move(options),
        [done = std::move(done)](Result<json> result) {
            if (!result)
                return done(result.error());
            done({});
        });
}

}
