#include "server/http/json_body.h"

#include "server/http/router.h"

#include <nlohmann/json.hpp>

namespace kavrel::server {

Result<nlohmann::json> parseJsonObject(const RequestContext& context) {
    const auto body = context.body();
    if (body.size() > kMaxJsonBodyBytes)
        return ApiError::payloadTooLarge();
    auto value = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (value.is_discarded())
        return ApiError::badRequest("Ungültiges JSON");
    if (!value.is_object())
        return ApiError::badRequest("JSON-Objekt erwartet");
    return value;
}

std::optional<std::string> JsonFields::requiredString(const char* name) {
    const auto field = m_object.find(name);
    if (field == m_object.end()) {
        m_problems.push_back(std::string("Feld '") + name + "' fehlt");
        return std::nullopt;
    }
    if (!field->is_string()) {
        m_problems.push_back(std::string("Feld '") + name + "' muss ein Text sein");
        return std::nullopt;
    }
    return field->get<std::string>();
}

std::optional<std::string> JsonFields::optionalString(const char* name) {
    if (!has(name))
        return std::nullopt;
    return requiredString(name);
}

bool JsonFields::has(const char* name) const {
    return m_object.contains(name);
}

std::optional<ApiError> JsonFields::error() const {
    if (m_problems.empty())
        return std::nullopt;
    return ApiError::badRequest(m_problems);
}

} // namespace kavrel::server
