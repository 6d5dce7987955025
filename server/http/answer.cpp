/*
 * Builds what handlers return: refusals with a fixed status, JSON bodies, files and work to be
 * finished later. An ApiError becomes an Answer through errorBody, while file and later leave the
 * body empty and set a path or a continuation instead.
 */
#include "server/http/answer.h"

#include <nlohmann/json.hpp>

namespace kavrel::server {

ApiError ApiError::badRequest(std::string message) {
    return {400, {std::move(message)}};
}

ApiError ApiError::badRequest(std::vector<std::string> messages) {
    return {400, std::move(messages)};
}

ApiError ApiError::unauthorized(std::string message) {
    return {401, {std::move(message)}};
}

ApiError ApiError::forbidden(std::string message) {
    return {403, {std::move(message)}};
}

ApiError ApiError::notFound(std::string message) {
    return {404, {std::move(message)}};
}

ApiError ApiError::payloadTooLarge() {
    return {413, {kTextPayloadTooLarge}};
}

ApiError ApiError::tooManyRequests(std::string message) {
    return {429, {std::move(message)}};
}

ApiError ApiError::internal() {
    return {500, {kTextInternalError}};
}

std::string errorBody(const ApiError& error) {
    nlohmann::json body = nlohmann::json::object();
    // An empty list falls back to the general error text, so the body has a message in every case;
    // the status is not changed.
    if (error.messages.size() == 1)
        body["message"] = error.messages.front();
    else if (error.messages.empty())
        body["message"] = kTextInternalError;
    else
        body["message"] = error.messages;
    // Replacement keeps a stray invalid UTF-8 byte from turning a refusal into an exception.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Answer::Answer(const ApiError& error)
    : m_status(error.status), m_body(errorBody(error)) {}

Answer Answer::json(const nlohmann::json& body, int status) {
    Answer answer;
    answer.m_status = status;
    // By default dump() throws on invalid UTF-8; with replacement the document still goes out.
    answer.m_body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return answer;
}

Answer Answer::file(std::filesystem::path path, std::string contentType) {
    Answer answer;
    answer.m_filePath = std::move(path);
    answer.m_contentType = std::move(contentType);
    return answer;
}

Answer Answer::later(Work work, QueueLane lane, std::function<Answer()> finish) {
    Answer answer;
    // Copies of the answer share this one continuation, which is const and cannot be altered
    // through them.
    answer.m_continuation = std::make_shared<const Continuation>(Continuation{work, std::move(lane), std::move(finish)});
    return answer;
}

// Appends without looking for the name, so setting a header twice keeps both entries.
Answer& Answer::withHeader(std::string name, std::string value) {
    m_headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

} // namespace kavrel::server
