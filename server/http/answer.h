#pragma once

// What a handler answers: a JSON document, a file, or a refusal. Refusals become
// {"message": "..."} (or a list of texts) here and nowhere else.

#include "server/http/work.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kavrel::server {

inline constexpr const char* kTextNotFound = "Nicht gefunden";
inline constexpr const char* kTextInternalError = "Interner Serverfehler";
inline constexpr const char* kTextPayloadTooLarge = "Anfrage zu groß";
inline constexpr const char* kTextBadRequest = "Ungültige Anfrage";
inline constexpr const char* kTextStorageFull = "Der Speicher des Dienstes ist voll. Bitte später erneut versuchen.";
inline constexpr const char* kTextMalformedAddress = "Die Adresse enthält ungültige Zeichen";
inline constexpr const char* kTextMethodNotAllowed = "Methode nicht erlaubt";

// A refusal: the HTTP status and one or more short German texts fit to show the user.
struct ApiError {
    int status = 500;
    std::vector<std::string> messages;

    static ApiError badRequest(std::string message);
    static ApiError badRequest(std::vector<std::string> messages);
    static ApiError unauthorized(std::string message);
    static ApiError forbidden(std::string message);
    static ApiError notFound(std::string message = kTextNotFound);
    static ApiError payloadTooLarge();
    static ApiError tooManyRequests(std::string message);
    static ApiError internal();
};

// One row of a table that turns a store's reason for refusing into the answer.
template <class Refusal>
struct RefusalAnswer {
    Refusal refusal;
    int status;
    const char* text;
};

// The answer `table` gives `refusal`; a refusal the table lacks is an internal error.
template <class Refusal, std::size_t Size>
ApiError refusalAnswer(const RefusalAnswer<Refusal> (&table)[Size], Refusal refusal) {
    for (const auto& answer : table)
        if (answer.refusal == refusal)
            return ApiError{answer.status, {answer.text}};
    return ApiError::internal();
}

// The JSON text of a refusal: one text as a string, several as a list.
std::string errorBody(const ApiError& error);

class Answer {
public:
    // Implicit on purpose: a handler returns a refusal as it returns an answer.
    Answer(const ApiError& error); // NOLINT(google-explicit-constructor)

    static Answer json(const nlohmann::json& body, int status = 200);
    // Streams the file at path; the caller has checked that it may be served.
    static Answer file(std::filesystem::path path, std::string contentType);

    // The rest of the work left to another pool: the HTTP layer queues `finish` under `lane` on the pool of
    // `work` (refusing with 503 when that lane has no place) and answers what it returns. `finish` outlives the
    // request's context: it holds copies of what it needs.
    struct Continuation {
        Work work = Work::Ordinary;
        QueueLane lane;
        std::function<Answer()> finish;
    };
    static Answer later(Work work, QueueLane lane, std::function<Answer()> finish);

    Answer& withHeader(std::string name, std::string value);

    int status() const { return m_status; }
    const std::string& body() const { return m_body; }
    // Moves the body out, for writing it without a copy.
    std::string takeBody() { return std::move(m_body); }
    const std::string& contentType() const { return m_contentType; }
    const std::optional<std::filesystem::path>& filePath() const { return m_filePath; }
    const std::vector<std::pair<std::string, std::string>>& headers() const { return m_headers; }
    // Set when this answer is still to be made by its continuation.
    const Continuation* continuation() const { return m_continuation.get(); }

private:
    Answer() = default;

    int m_status = 200;
    std::string m_body;
    std::string m_contentType = "application/json";
    std::optional<std::filesystem::path> m_filePath;
    std::vector<std::pair<std::string, std::string>> m_headers;
    std::shared_ptr<const Continuation> m_continuation;
};

// Either a value or the refusal that stands in its place.
template <typename T>
class Result {
public:
    Result(T value) : m_value(std::move(value)) {} // NOLINT(google-explicit-constructor)
    Result(ApiError error) : m_value(std::move(error)) {} // NOLINT(google-explicit-constructor)

    explicit operator bool() const { return std::holds_alternative<T>(m_value); }
    T& operator*() { return std::get<T>(m_value); }
    const T& operator*() const { return std::get<T>(m_value); }
    T* operator->() { return &std::get<T>(m_value); }
    const T* operator->() const { return &std::get<T>(m_value); }
    const ApiError& error() const { return std::get<ApiError>(m_value); }

private:
    std::variant<T, ApiError> m_value;
};

} // namespace kavrel::server
