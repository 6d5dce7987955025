#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kavrel {

class TokenStore;
using KeyValueStore = TokenStore;

// The key of the device's settings record in the local store.
inline constexpr std::string_view kLocalSettingsKey = "kavrel.localSettings";

// The switches of the device's settings record.
enum class LocalSetting { StartWithWindows, StartMinimized, StayLoggedIn, NotificationsEnabled, AutoUpdateCheck };

struct LocalSettingField {
    LocalSetting setting;
    std::string_view name;  // the member of the stored record
    bool defaultValue;
};

// The five switches in the order the settings page shows them.
std::span<const LocalSettingField> localSettingFields();

// The device's settings record: a JSON object whose five switches take their defaults when absent. The record keeps
// what it was read with as it is: members of other names, and switches stored with a value of another type
// ("yes", 1), are written back unchanged until the switch is set.
class LocalSettings {
public:
    // The defaults.
    LocalSettings();

    // The stored text laid over the defaults: no text, text that is not JSON or JSON that is not an object give
    // the defaults.
    static LocalSettings parse(const std::optional<std::string>& text);
    // The whole record as JSON text.
    std::string serialise() const;

    // Whether the switch is on: its value read as JavaScript reads a condition (true, a number other than zero, a
    // non-empty text, any array or object).
    bool isOn(LocalSetting setting) const;
    // Whether the stored value is exactly this boolean (a value of another type never is).
    bool holds(LocalSetting setting, bool value) const;
    void set(LocalSetting setting, bool on);

    bool operator==(const LocalSettings&) const = default;

private:
    struct Value {
        std::string json;  // compact JSON text
        bool truthy = false;

        bool operator==(const Value&) const = default;
    };

    std::map<std::string, Value, std::less<>> m_members;
};

// The record under kLocalSettingsKey, and writing it back whole. Called on the UI loop.
LocalSettings readLocalSettings(KeyValueStore& store);
bool writeLocalSettings(KeyValueStore& store, const LocalSettings& settings);

}
