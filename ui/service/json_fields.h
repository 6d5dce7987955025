#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavrel {

// Typed reads of one member of a JSON object sent by the service. A member that is
// missing or of another type reads as none; so does every member of a non-object.

// An identifier kept as opaque text: a non-empty string, or an integer in its decimal form.
std::optional<std::string> idField(const nlohmann::json& object, std::string_view key);
std::optional<std::string> stringField(const nlohmann::json& object, std::string_view key);
std::optional<bool> boolField(const nlohmann::json& object, std::string_view key);
// Integers only; a fraction or a value beyond 64 bits reads as none.
std::optional<std::int64_t> integerField(const nlohmann::json& object, std::string_view key);
// The member when it is an object, else nullptr.
const nlohmann::json* objectField(const nlohmann::json& object, std::string_view key);

} // namespace kavrel
