/*
 * Keeps the settings record as a map from member name to compact JSON text plus its truth value.
 * Parsing starts from the defaults and lays the stored members over them, so unknown names and odd
 * types survive a round trip. Reading a switch uses the cached truth value, while writing rebuilds
 * the whole object from the kept texts.
 */
#include "ui/profile/local_settings.h"

#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "ui/service/key_value_store.h"

namespace kavrel {

using nlohmann::json;

namespace {

// The names are keys in stored records: after a rename, a saved switch would be carried along as
// an unknown member and the new name would show its default.
constexpr LocalSettingField kFields[] = {
    {LocalSetting::StartWithWindows, "startWithWindows", false},
    {LocalSetting::StartMinimized, "startMinimized", false},
    {LocalSetting::StayLoggedIn, "stayLoggedIn", true},
    {LocalSetting::NotificationsEnabled, "notificationsEnabled", true},
    {LocalSetting::AutoUpdateCheck, "autoUpdateCheck", true},
};

// An enum value without a row in the table throws here on first use.
const LocalSettingField& fieldOf(LocalSetting setting) {
    for (const auto& field : kFields) {
        if (field.setting == setting)
            return field;
    }
    throw std::logic_error("unknown local setting");
}

// How JavaScript reads the value as a condition.
bool isTruthy(const json& value) {
    // Text counts by length, not content, so "0" is on; null falls to the default branch and is
    // off.
    switch (value.type()) {
    case json::value_t::boolean:
        return value.get<bool>();
    case json::value_t::number_integer:
        return value.get<std::int64_t>() != 0;
    case json::value_t::number_unsigned:
        return value.get<std::uint64_t>() != 0;
    case json::value_t::number_float: {
        double number = value.get<double>();
        return number != 0.0 && !std::isnan(number);
    }
    case json::value_t::string:
        return !value.get_ref<const std::string&>().empty();
    case json::value_t::array:
    case json::value_t::object:
        return true;
    default:
        return false;
    }
}

}

std::span<const LocalSettingField> localSettingFields() { return kFields; }

LocalSettings::LocalSettings() {
    for (const auto& field : kFields)
        m_members[std::string(field.name)] = Value{field.defaultValue ? "true" : "false", field.defaultValue};
}

LocalSettings LocalSettings::parse(const std::optional<std::string>& text) {
    LocalSettings settings;
    if (!text)
        return settings;
    // With exceptions turned off, bad text yields a discarded value, which is not an object and so
    // gives the defaults.
    json record = json::parse(*text, nullptr, false);
    if (!record.is_object())
        return settings;
    for (const auto& [name, value] : record.items())
        settings.m_members[name] = Value{value.dump(), isTruthy(value)};
    return settings;
}

std::string LocalSettings::serialise() const {
    json record = json::object();
    // Each kept text came from dump() or is a literal true or false, so it parses again.
    for (const auto& [name, value] : m_members)
        record[name] = json::parse(value.json);
    return record.dump();
}

bool LocalSettings::isOn(LocalSetting setting) const {
    auto member = m_members.find(fieldOf(setting).name);
    return member != m_members.end() && member->second.truthy;
}

bool LocalSettings::holds(LocalSetting setting, bool value) const {
    auto member = m_members.find(fieldOf(setting).name);
    // Comparing the text keeps types apart: a stored 1 is truthy, but "1" is not "true".
    return member != m_members.end() && member->second.json == (value ? "true" : "false");
}

void LocalSettings::set(LocalSetting setting, bool on) {
    m_members[std::string(fieldOf(setting).name)] = Value{on ? "true" : "false", on};
}

LocalSettings readLocalSettings(KeyValueStore& store) {
    return LocalSettings::parse(store.read(std::string(kLocalSettingsKey)));
}

bool writeLocalSettings(KeyValueStore& store, const LocalSettings& settings) {
    return store.write(std::string(kLocalSettingsKey), settings.serialise());
}

}
