// Every catalogue key the interface's code names exists, with a text in each of the six languages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "ui/core/text_catalogue.h"

namespace kavrel {
namespace {

namespace fs = std::filesystem;

// The areas of the catalogue: a string literal "<area>.<name>" in the code is a catalogue key.
std::set<std::string> catalogueAreas() {
    std::set<std::string> areas;
    for (const auto& entry : TextCatalogue::entries())
        areas.insert(std::string(entry.key.substr(0, entry.key.find('.'))));
    return areas;
}

struct KeyUse {
    std::string key;
    std::string where;
};

// The literal keys of the given areas in a text.
std::vector<KeyUse> keysIn(const std::string& text, const std::regex& pattern, const std::string& file) {
    std::vector<KeyUse> uses;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
        uses.push_back({(*it)[1].str(), file});
    return uses;
}

std::regex keyPattern(const std::set<std::string>& areas) {
    std::string alternatives;
    for (const auto& area : areas)
        alternatives += (alternatives.empty() ? "" : "|") + area;
    return std::regex("\"((?:" + alternatives + ")\\.[A-Za-z0-9_.]+)\"");
}

std::vector<KeyUse> keysUsedUnder(const fs::path& folder, const std::regex& pattern) {
    std::vector<KeyUse> uses;
    for (const auto& file : fs::recursive_directory_iterator(folder)) {
        const auto& path = file.path();
        if (!file.is_regular_file() || (path.extension() != ".cpp" && path.extension() != ".h"))
            continue;
        if (path.parent_path().filename() == "texts" || path.stem().string().ends_with("_test"))
            continue;  // the catalogue itself, and tests, which also name keys it lacks on purpose
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        auto found = keysIn(text.str(), pattern, path.lexically_relative(folder).string());
        uses.insert(uses.end(), found.begin(), found.end());
    }
    return uses;
}

bool complete(std::string_view key) {
    const CatalogueEntry* entry = TextCatalogue::find(key);
    if (!entry)
        return false;
    for (auto text : entry->texts) {
        if (text.empty())
            return false;
    }
    return true;
}

TEST(TextKeys, TheScanFindsKeysAndTellsMissingOnes) {
    auto pattern = keyPattern(catalogueAreas());
    auto uses = keysIn(R"(t("library.title"); t("library.noSuchText"); t("plain text."); t("libraryx.y"))",
        pattern, "fixture");
    ASSERT_EQ(uses.size(), 2u);
    EXPECT_TRUE(complete(uses[0].key));
    EXPECT_FALSE(complete(uses[1].key));
}

TEST(TextKeys, EveryKeyTheInterfaceUsesHasAllSixTexts) {
    auto pattern = keyPattern(catalogueAreas());
    auto uses = keysUsedUnder(fs::path(KAVREL_SOURCE_DIR) / "ui", pattern);
    EXPECT_GT(uses.size(), 100u) << "the scan found hardly any keys: is the source folder right?";
    for (const auto& use : uses)
        EXPECT_TRUE(complete(use.key)) << use.key << " in " << use.where;
}

}
}
