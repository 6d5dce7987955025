/*
 * Turns the body of a refused answer into text for the user. Both public functions read the body's
 * message through bodyMessage, each with its own list separator, and use their own German fallback
 * with the status when it yields nothing.
 */
#include "refusal_message.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace kavrel {
namespace {

// A scalar as text: strings as they are, numbers and booleans in their JSON form,
// null as nothing. Objects and arrays have no text of their own.
std::optional<std::string> scalarText(const nlohmann::json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return std::string();
    if (value.is_number() || value.is_boolean())
        return value.dump();
    return std::nullopt;
}

std::optional<std::string> bodyMessage(std::string_view body, std::string_view separator) {
    // With exceptions off, bad JSON becomes a discarded value, which fails the object check below.
    auto document = nlohmann::json::parse(body, nullptr, false);
    if (!document.is_object())
        return std::nullopt;
    auto found = document.find("message");
    if (found == document.end() || found->is_null())
        return std::nullopt;
    if (found->is_array()) {
        std::string joined;
        // A flag rather than a test for empty text, so ["", "a"] still joins as ", a".
        bool first = true;
        for (const auto& item : *found) {
            if (!first)
                joined += separator;
            first = false;
            joined += scalarText(item).value_or(item.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
        // An empty list gives an empty text, which counts as a message and suppresses the
        // fallback.
        return joined;
    }
    return scalarText(*found);
}

} // namespace

std::string refusalMessage(int status, std::string_view body) {
    if (auto message = bodyMessage(body, ", "))
        return *message;
    return "Fehler " + std::to_string(status);
}

std::string uploadRefusalMessage(int status, std::string_view body) {
    if (auto message = bodyMessage(body, ","))
        return *message;
    return "Upload fehlgeschlagen (" + std::to_string(status) + ")";
}

} // namespace kavrel
