/*
 * Reads single members out of JSON the service sent, without throwing on an unexpected shape. All
 * readers share one lookup that yields a pointer or null, and each then checks the type before it
 * converts.
 */
#include "json_fields.h"

#include <nlohmann/json.hpp>

#include <limits>

namespace kavrel {
namespace {

// The pointer refers into the given object, so it is valid only while that object lives unchanged.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object())
        return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

} // namespace

std::optional<std::string> idField(const nlohmann::json& object, std::string_view key) {
    const auto* value = member(object, key);
    if (value == nullptr)
        return std::nullopt;
    if (value->is_string()) {
        const auto& text = value->get_ref<const std::string&>();
        return text.empty() ? std::nullopt : std::optional<std::string>(text);
    }
    // Unsigned has to be tested first, because is_number_integer() is true for unsigned values
    // too. Read as signed, 18446744073709551615 would become "-1".
    if (value->is_number_unsigned())
        return std::to_string(value->get<std::uint64_t>());
    if (value->is_number_integer())
        return std::to_string(value->get<std::int64_t>());
    return std::nullopt;
}

std::optional<std::string> stringField(const nlohmann::json& object, std::string_view key) {
    const auto* value = member(object, key);
    if (value == nullptr || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

std::optional<bool> boolField(const nlohmann::json& object, std::string_view key) {
    const auto* value = member(object, key);
    if (value == nullptr || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<std::int64_t> integerField(const nlohmann::json& object, std::string_view key) {
    const auto* value = member(object, key);
    if (value == nullptr)
        return std::nullopt;
    if (value->is_number_unsigned()) {
        auto number = value->get<std::uint64_t>();
        // The parser stores non-negative integers as unsigned, so 42 takes this branch and passes.
        // 9223372036854775808 is one above the signed maximum and reads as none instead of
        // wrapping to a negative number.
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    return std::nullopt;
}

// Returns a pointer into the object and makes no copy, so the caller must not keep it longer than
// the answer.
const nlohmann::json* objectField(const nlohmann::json& object, std::string_view key) {
    const auto* value = member(object, key);
    return value != nullptr && value->is_object() ? value : nullptr;
}

} // namespace kavrel
