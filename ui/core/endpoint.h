#pragma once

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "ui/service/result.h"

namespace kavrel {

class ServiceClient;
struct UploadResult;
namespace kit {
struct PickedFile;
}

// What an endpoint operation sends: method, path below the API base (with its query), the JSON text of the body,
// and whether it goes out with the signed-in user's access token.
struct RequestLine {
    std::string method = "GET";
    std::string path;
    std::optional<std::string> body;
    bool signedIn = true;
};

// One call of the service and how its answer becomes a record. Endpoint operations of each area build these
// (libraryList(filters), saveLibraryEntry(id, changes), ...); views send them through AppView::call and load.
template <class T>
struct Endpoint {
    RequestLine request;
    // Reads the answer; an answer of the wrong shape fails with badAnswer(). Unused for Endpoint<void>.
    Result<T> (*parse)(const nlohmann::json& answer) = nullptr;
};

// The failure of an answer that is JSON but not of the shape the endpoint answers.
const ServiceError& badAnswer();

// RequestLine builders: a public read, and reads and writes of the signed-in user. `body` is a record.
RequestLine publicGet(std::string path);
RequestLine signedIn(std::string method, std::string path);
RequestLine signedIn(std::string method, std::string path, const nlohmann::json& body);

// The answer reader sendRequest hands the outcome to: the answer, or the error.
using AnswerReader = std::function<void(const nlohmann::json* answer, const ServiceError* error)>;

// Sends `request` with one shared refresh on 401 (ServiceClient::sendWithRefresh). A signed-in request takes the
// session's access token now; without one nothing is sent, `read` is never called and the result is false.
bool sendRequest(ServiceClient& client, const RequestLine& request, AnswerReader read);

// Sends `endpoint` and completes `done` with the parsed record or the failure; false (and nothing sent, `done`
// never called) when it needs a signed-in session and there is none.
template <class T>
bool send(ServiceClient& client, const Endpoint<T>& endpoint, std::type_identity_t<Completion<T>> done) {
    return sendRequest(client, endpoint.request,
        [parse = endpoint.parse, done = std::move(done)](const nlohmann::json* answer, const ServiceError* error) {
            if (error)
                return done(*error);
            if constexpr (std::is_void_v<T>) {
                static_cast<void>(parse); // an endpoint without a record has nothing to parse
                done({});
            } else {
                done(parse(*answer));
            }
        });
}

// POST `path` (/uploads/covers, /uploads/avatars) with `file` as the multipart part "file", with the session's
// access token and no refresh on 401 (ServiceClient::upload). False, and nothing sent, without an access token.
bool uploadImage(ServiceClient& client, const std::string& path, const kit::PickedFile& file,
    Completion<UploadResult> done);

}
