/*
 * Turns a request body into a JSON object and reads typed fields from it, gathering problems
 * instead of stopping at the first. parseJsonObject comes first; JsonFields then looks fields up
 * by name in its result, returning a value or nothing and adding a text to m_problems when a field
 * does not fit. Nothing can also mean that a field was left out, so callers ask error() after the
 * last read.
 */
#include "server/http/json_body.h"

#include "server/http/router.h"

#include <nlohmann/json.hpp>

namespace kavrel::server {

Result<nlohmann::json> parseJsonObject(const RequestContext& context) {
    const auto body = context.body();
    if (body.size() > kMaxJsonBodyBytes)
        return ApiError::payloadTooLarge();
    // Deeply nested values would be copied and compared recursively later on: refused here, for every endpoint.
    bool tooDeep = false;
    // The final false turns parse exceptions off, so bad syntax comes back as a discarded value.
    // The callback sees the outermost object start at depth 0; once tooDeep is set, it refuses
    // every later value too.
    auto value = nlohmann::json::parse(body.begin(), body.end(),
        [&tooDeep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
            tooDeep = tooDeep || depth > kMaxJsonDepth;
            return !tooDeep;
        },
        false);
    // Tested before the other checks, because values dropped by the callback leave a result that
    // no longer tells why it is incomplete.
    if (tooDeep)
        return ApiError::badRequest("JSON zu tief verschachtelt");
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

// An explicit null counts as present, so it reaches requiredString and is refused as not being
// text.
std::optional<std::string> JsonFields::optionalString(const char* name) {
    if (!has(name))
        return std::nullopt;
    return requiredString(name);
}

std::optional<std::int64_t> JsonFields::optionalInteger(const char* name, std::int64_t minimum, std::int64_t maximum) {
    const auto field = m_object.find(name);
    if (field == m_object.end())
        return std::nullopt;
    const bool whole = field->is_number_integer();
    // The parser stores whole numbers without a minus sign as unsigned. They are compared with
    // maximum before the cast, since 9223372036854775808 would turn negative as std::int64_t; with
    // a maximum of 100 it fails the first comparison.
    const bool inRange = whole
        && (field->is_number_unsigned() ? field->get<std::uint64_t>() <= static_cast<std::uint64_t>(maximum)
                                               && static_cast<std::int64_t>(field->get<std::uint64_t>()) >= minimum
                                        : field->get<std::int64_t>() >= minimum && field->get<std::int64_t>() <= maximum);
    if (!inRange) {
        m_problems.push_back(std::string("Feld '") + name + "' muss eine ganze Zahl von " + std::to_string(minimum)
            + " bis " + std::to_string(maximum) + " sein");
        return std::nullopt;
    }
    return field->is_number_unsigned() ? static_cast<std::int64_t>(field->get<std::uint64_t>())
                                       : field->get<std::int64_t>();
}

std::optional<bool> JsonFields::optionalBool(const char* name) {
    const auto field = m_object.find(name);
    if (field == m_object.end())
        return std::nullopt;
    if (!field->is_boolean()) {
        m_problems.push_back(std::string("Feld '") + name + "' muss true oder false sein");
        return std::nullopt;
    }
    return field->get<bool>();
}

std::optional<std::int64_t> JsonFields::optionalIdNumber(const char* name) {
    const auto field = m_object.find(name);
    if (field == m_object.end() || field->is_null())
        return std::nullopt;
    // Numbers become digits and pass through parseId like strings, so 12 and "12" give the same id
    // under the same limits. 0 fails in parseId; -3 and 1.5 reach neither branch and leave id
    // empty.
    std::optional<std::int64_t> id;
    if (field->is_string())
        id = parseId(field->get_ref<const std::string&>());
    else if (field->is_number_unsigned() || (field->is_number_integer() && field->get<std::int64_t>() > 0))
        id = parseId(std::to_string(field->get<std::uint64_t>()));
    if (!id)
        m_problems.push_back(std::string("Feld '") + name + "' ist keine gültige ID");
    return id;
}

void JsonFields::refuseUnknown(std::initializer_list<const char*> known) {
    for (const auto& item : m_object.items()) {
        bool isKnown = false;
        for (const char* name : known)
            isKnown = isKnown || item.key() == name;
        if (!isKnown)
            m_problems.push_back("Unbekanntes Feld '" + item.key() + "'");
    }
}

bool JsonFields::has(const char* name) const {
    return m_object.contains(name);
}

// Problems are not cleared here, so a second call reports them again.
std::optional<ApiError> JsonFields::error() const {
    if (m_problems.empty())
        return std::nullopt;
    return ApiError::badRequest(m_problems);
}

} // namespace kavrel::server
