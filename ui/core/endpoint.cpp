/*
 * Builds request lines and sends them through a ServiceClient, reading the session's access token
 * at the moment of sending. A missing token shows up as a false return before the callback is
 * handed on, so callers must check the result as well as wait for the answer.
 */
#include "ui/core/endpoint.h"

#include <nlohmann/json.hpp>

#include "ui/kit/node.h"
#include "ui/service/service_client.h"
#include "ui/service/session.h"

namespace kavrel {

// One static object backs the reference, so callers may keep it beyond the call.
const ServiceError& badAnswer() {
    static const ServiceError error{"Ungültige Antwort des Servers", std::nullopt};
    return error;
}

RequestLine publicGet(std::string path) { return RequestLine{"GET", std::move(path), std::nullopt, false}; }

RequestLine signedIn(std::string method, std::string path) {
    return RequestLine{std::move(method), std::move(path), std::nullopt, true};
}

RequestLine signedIn(std::string method, std::string path, const nlohmann::json& body) {
    return RequestLine{std::move(method), std::move(path), bodyText(body), true};
}

bool sendRequest(ServiceClient& client, const RequestLine& request, AnswerReader read) {
    RequestOptions options;
    options.method = request.method;
    options.body = request.body;
    if (request.signedIn) {
        auto token = client.session().accessToken();
        if (!token)
            return false;
        options.headers.push_back(bearer(*token));
    }
    // The answer lives only as long as this callback, so `read` must copy what it wants to keep;
    // exactly one of its two pointers is set.
    client.sendWithRefresh(request.path, std::move(options), [read = std::move(read)](Result<nlohmann::json> answer) {
        if (answer)
            read(&*answer, nullptr);
        else
            read(nullptr, &answer.error());
    });
    return true;
}

bool uploadImage(ServiceClient& client, const std::string& path, const kit::PickedFile& file,
    Completion<UploadResult> done) {
    auto token = client.session().accessToken();
    if (!token)
        return false;
    client.upload(path, *token, UploadFile{file.name, file.type, file.bytes}, std::move(done));
    return true;
}

}
