/*
 * Checks how stored text becomes switches and what is written back, first through a table of
 * inputs, then by changing switches, and last through a key-value store. Each table case pairs the
 * five switch states with the full record expected from serialise(), because a value may read as
 * on or off and still have to be written back in its own type.
 */
#include "ui/profile/local_settings.h"

#include <array>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ui/service/key_value_store.h"

namespace kavrel {
namespace {

using nlohmann::json;

// The five switches as drawn, in the page's order.
std::array<bool, 5> drawn(const LocalSettings& settings) {
    // The size is fixed at five and indexes the field table directly, so it must change together
    // with that table.
    std::array<bool, 5> on{};
    for (std::size_t index = 0; index < on.size(); ++index)
        on[index] = settings.isOn(localSettingFields()[index].setting);
    return on;
}

TEST(LocalSettings, StoredTextIsLaidOverTheDefaults) {
    struct Case {
        std::string name;
        std::optional<std::string> stored;
        std::array<bool, 5> on;  // startWithWindows, startMinimized, stayLoggedIn, notificationsEnabled, autoUpdateCheck
        json written;            // what the record writes back
    };
    // The defaults are spelled out here, not taken from the field table, so changing a default
    // there makes these cases fail.
    const json defaults = {{"startWithWindows", false}, {"startMinimized", false}, {"stayLoggedIn", true},
        {"notificationsEnabled", true}, {"autoUpdateCheck", true}};
    // Works on a copy: members named in the changes replace the defaults and new names are added.
    // A braced list of name and value pairs becomes a JSON object.
    auto with = [&](json changes) {
        json record = defaults;
        record.update(changes);
        return record;
    };
    // Text that is no JSON object leaves pure defaults, even an array of booleans. In the last
    // case "0", [] and {} are on because only empty text is falsy and any array or object is
    // truthy, while 0.0 is off and -2.5 is on.
    const std::vector<Case> cases = {
        {"nothing stored", std::nullopt, {false, false, true, true, true}, defaults},
        {"only startMinimized", R"({"startMinimized":true})", {false, true, true, true, true},
            with({{"startMinimized", true}})},
        {"not JSON", "{startMinimized:true", {false, false, true, true, true}, defaults},
        {"empty text", "", {false, false, true, true, true}, defaults},
        {"a JSON array", R"([true,true])", {false, false, true, true, true}, defaults},
        {"a JSON string", R"("startMinimized")", {false, false, true, true, true}, defaults},
        {"null", "null", {false, false, true, true, true}, defaults},
        {"a further field is carried", R"({"stayLoggedIn":false,"windowWidth":1280,"x":{"y":[1]}})",
            {false, false, false, true, true}, with({{"stayLoggedIn", false}, {"windowWidth", 1280}, {"x", {{"y", {1}}}}})},
        {"wrong types are kept and read as JavaScript would",
            R"({"startWithWindows":"yes","startMinimized":1,"stayLoggedIn":"","notificationsEnabled":0,"autoUpdateCheck":null})",
            {true, true, false, false, false},
            with({{"startWithWindows", "yes"}, {"startMinimized", 1}, {"stayLoggedIn", ""},
                {"notificationsEnabled", 0}, {"autoUpdateCheck", nullptr}})},
        {"more truthy and falsy values",
            R"({"startWithWindows":"0","startMinimized":[],"stayLoggedIn":0.0,"notificationsEnabled":{},"autoUpdateCheck":-2.5})",
            {true, true, false, true, true},
            with({{"startWithWindows", "0"}, {"startMinimized", json::array()}, {"stayLoggedIn", 0.0},
                {"notificationsEnabled", json::object()}, {"autoUpdateCheck", -2.5}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalSettings settings = LocalSettings::parse(c.stored);
        EXPECT_EQ(drawn(settings), c.on);
        // Comparing parsed JSON rather than text leaves member order and spacing out of the check.
        EXPECT_EQ(json::parse(settings.serialise()), c.written);
    }
}

TEST(LocalSettings, SettingASwitchStoresABooleanAndKeepsEverythingElse) {
    LocalSettings settings =
        LocalSettings::parse(R"({"startMinimized":"yes","notificationsEnabled":1,"theme":"x"})");
    EXPECT_FALSE(settings.holds(LocalSetting::StartMinimized, true));  // truthy, but not the boolean
    // Setting replaces the stored "yes" with a real boolean. The 1 under notificationsEnabled is
    // never set, so it must come back as 1 and not as true.
    settings.set(LocalSetting::StartMinimized, false);
    settings.set(LocalSetting::AutoUpdateCheck, false);
    EXPECT_TRUE(settings.holds(LocalSetting::StartMinimized, false));
    EXPECT_EQ(json::parse(settings.serialise()),
        (json{{"startWithWindows", false}, {"startMinimized", false}, {"stayLoggedIn", true},
            {"notificationsEnabled", 1}, {"autoUpdateCheck", false}, {"theme", "x"}}));
    // What was written reads back the same.
    EXPECT_EQ(LocalSettings::parse(settings.serialise()), settings);
}

TEST(LocalSettings, ReadsAndWritesTheRecordUnderItsKey) {
    MemoryKeyValueStore store;
    // A store with nothing under the key reads as the defaults.
    EXPECT_EQ(readLocalSettings(store), LocalSettings());
    // The key is written out literally, so changing the constant, which would orphan records
    // already stored, fails this test.
    store.write("kavrel.localSettings", R"({"stayLoggedIn":false,"extra":true})");
    LocalSettings settings = readLocalSettings(store);
    EXPECT_FALSE(settings.isOn(LocalSetting::StayLoggedIn));
    settings.set(LocalSetting::StayLoggedIn, true);
    ASSERT_TRUE(writeLocalSettings(store, settings));
    // The stored text had two members and the written one has six: the four missing switches are
    // filled in with their defaults, and the extra member is carried along.
    EXPECT_EQ(json::parse(*store.read("kavrel.localSettings")),
        (json{{"startWithWindows", false}, {"startMinimized", false}, {"stayLoggedIn", true},
            {"notificationsEnabled", true}, {"autoUpdateCheck", true}, {"extra", true}}));
}

}
}
