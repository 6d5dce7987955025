#pragma once

// Reading JSON request bodies: size limit, syntax, and typed fields with German refusals
// that name the field.

#include "server/common/ids.h"
#include "server/http/answer.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::server {

class RequestContext;

inline constexpr std::size_t kMaxJsonBodyBytes = 64 * 1024;
// No request the service understands nests deeper than a few levels.
inline constexpr int kMaxJsonDepth = 32;

// The body as a JSON object: 413 above kMaxJsonBodyBytes, 400 when it is not JSON, nests deeper than
// kMaxJsonDepth or is not an object.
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

    // A whole number within [minimum, maximum]; none when absent; a problem when present as
    // anything else (also 2.0 or true).
    std::optional<std::int64_t> optionalInteger(const char* name, std::int64_t minimum, std::int64_t maximum);
    // A boolean; none when absent; a problem when present with another type.
    std::optional<bool> optionalBool(const char* name);
    // The id of a record as the service issues them (fields.optionalId<TitleId>("mediaTitleId")): digits in a
    // string ("12") or a positive whole number; none when absent or null; a problem otherwise.
    template <typename IdType>
    std::optional<IdType> optionalId(const char* name) {
        const auto number = optionalIdNumber(name);
        if (!number)
            return std::nullopt;
        return IdType{*number};
    }
    // Notes a problem for every member whose name is not in `known`.
    void refuseUnknown(std::initializer_list<const char*> known);

    bool has(const char* name) const;
    std::optional<ApiError> error() const;

private:
    std::optional<std::int64_t> optionalIdNumber(const char* name);

    const nlohmann::json& m_object;
    std::vector<std::string> m_problems;
};

} // namespace kavrel::server
