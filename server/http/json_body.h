#pragma once

// Reading JSON request bodies: size limit, syntax, and typed fields with German refusals
// that name the field.

#include "server/http/answer.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::server {

class RequestContext;

inline constexpr std::size_t kMaxJsonBodyBytes = 64 * 1024;

// The body as a JSON object: 413 above kMaxJsonBodyBytes, 400 when it is not JSON or not an object.
Result<nlohmann::json> parseJsonObject(const RequestContext& context);

// Collects typed fields of a JSON object; every problem becomes one text of a single 400.
//
//     JsonFields fields(*body);
//     auto email = fields.requiredString("email");
//     if (auto error = fields.error())
//         return *error;
class JsonFields {
public:
    explicit JsonFields(const nlohmann::json& object) : m_object(object) {}

    // The text of a string field; none (and a problem noted) when absent or of another type.
    std::optional<std::string> requiredString(const char* name);
    // The text of a string field; none when absent; a problem when present with another type.
    std::optional<std::string> optionalString(const char* name);

    bool has(const char* name) const;
    std::optional<ApiError> error() const;

private:
    const nlohmann::json& m_object;
    std::vector<std::string> m_problems;
};

} // namespace kavrel::server
