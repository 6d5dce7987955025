/*
 * Checks the compiled catalogue through its public functions, then the translation functions that
 * fill its texts. The catalogue tests walk TextCatalogue::entries(), so a new entry is covered
 * without a change here unless it has placeholders, which the expected map must then list.
 * placeholderNames() reads the names straight from a text, independently of fillPlaceholders().
 * The later tests use small fixed inputs to pin down fallbacks, repeated names and values that
 * look like placeholders themselves.
 */
#include "ui/core/text_catalogue.h"
#include "ui/core/translate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kavrel {
namespace {

using ::testing::ElementsAre;

// The placeholder names of a text, in order of appearance.
std::vector<std::string> placeholderNames(std::string_view text) {
    std::vector<std::string> names;
    for (auto open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
        auto close = text.find('}', open);
        // Without a closing brace after this point, no later opening brace can be closed either,
        // so the scan ends.
        if (close == std::string_view::npos)
            break;
        // Takes what lies between the braces: in "({n})" open is 1 and close is 3, which gives one
        // character from position 2, "n".
        names.emplace_back(text.substr(open + 1, close - open - 1));
    }
    return names;
}

TEST(TextCatalogue, ListsTheSixLanguagesInOrderWithTheirLabels) {
    std::vector<std::pair<std::string, std::string>> languages;
    for (const Language& language : TextCatalogue::languages())
        languages.emplace_back(language.code, language.label);
    // ElementsAre also checks the count and the order; the order matters because a language's
    // position selects its text in each entry.
    EXPECT_THAT(languages, ElementsAre(std::pair{"de", "Deutsch"}, std::pair{"en", "English"},
                               std::pair{"fr", "Français"}, std::pair{"zh", "中文"}, std::pair{"es", "Español"},
                               std::pair{"pt", "Português"}));
}

TEST(TextCatalogue, KnowsExactlyTheSixLanguageCodes) {
    for (std::string_view code : {"de", "en", "fr", "zh", "es", "pt"})
        EXPECT_TRUE(TextCatalogue::isLanguage(code)) << code;
    // Near misses show that a code must match as a whole: other case, a region suffix and a
    // trailing blank are refused.
    for (std::string_view code : {"it", "", "DE", "en-US", "de "})
        EXPECT_FALSE(TextCatalogue::isLanguage(code)) << code;
    EXPECT_EQ(TextCatalogue::languageIndex("zh"), 3u);
}

TEST(TextCatalogue, EveryEntryHasSixTextsWithTheGermanPlaceholders) {
    for (const CatalogueEntry& entry : TextCatalogue::entries()) {
        auto german = placeholderNames(entry.texts[0]);
        // A multiset ignores order, since word order differs between languages, but still counts
        // repeats: a translation that uses {n} twice where the German has it once fails.
        std::multiset<std::string> germanNames(german.begin(), german.end());
        for (std::size_t languageIndex = 0; languageIndex < kLanguageCount; ++languageIndex) {
            std::string_view text = entry.text(languageIndex);
            auto names = placeholderNames(text);
            EXPECT_FALSE(text.empty()) << entry.key << " in " << TextCatalogue::languages()[languageIndex].code;
            EXPECT_EQ(std::multiset<std::string>(names.begin(), names.end()), germanNames)
                << entry.key << " in " << TextCatalogue::languages()[languageIndex].code << ": " << text;
        }
    }
}

// The views fill these placeholders by name; every other text has none.
TEST(TextCatalogue, PlaceholdersAreThoseTheViewsFill) {
    // The names stand in the order in which the German text uses them, and the vectors compare in
    // that order: swapping {name} and {level} in the German "people.handle" needs a change here.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"community.timeAgoHours", {"n"}}, {"community.timeAgoDays", {"n"}}, {"groups.memberCount", {"n"}},
        {"groups.titleCount", {"n"}}, {"groups.sharedTo", {"name"}}, {"catalog.ratingCount", {"n"}},
        {"titleDetail.episodeOf", {"n"}}, {"titleDetail.confirmRemove", {"title"}},
        {"submit.thankYouTextEdit", {"title"}}, {"submit.thankYouTextNew", {"title"}},
        {"update.available", {"version"}}, {"update.failed", {"message"}}, {"settings.updateFound", {"version"}},
        {"settings.signedInAt", {"time"}}, {"settings.lastUsed", {"time"}}, {"settings.signOutDevice", {"device"}},
        {"ongoing.newEpisodes", {"n"}},
        {"ongoing.nextEpisodeIn", {"time"}}, {"login.noAccount", {"website"}},
        {"people.handle", {"name", "level"}}, {"publicProfile.stats", {"level", "xp"}},
        {"ongoingRelease.activeSeason", {"n"}}, {"ongoingRelease.announced", {"n"}},
        {"ongoingRelease.episodesQuestion", {"n"}}, {"ongoingRelease.nextSeason", {"n"}},
        {"ongoingRelease.seasonActivated", {"season", "n"}}, {"review.announcedFor", {"date"}},
        {"review.by", {"name"}}, {"review.genreList", {"genres"}}, {"review.original", {"title"}},
        {"review.seasonEpisodes", {"season", "episodes"}}, {"review.seasonList", {"seasons"}},
        {"review.studioIs", {"studio"}}, {"staff.episodes", {"n"}}, {"staff.format", {"format"}},
        {"titleType.current", {"type"}}, {"titleType.seasonCount", {"n"}}, {"titleType.seasonLoss", {"n"}},
        {"titleType.confirmDelete", {"name"}}, {"titleType.deleted", {"name"}},
    };
    std::map<std::string, std::vector<std::string>> found;
    for (const CatalogueEntry& entry : TextCatalogue::entries()) {
        // Reading the German text is enough, because the test above holds the other languages to
        // the same names.
        auto names = placeholderNames(entry.texts[0]);
        if (!names.empty())
            found[std::string(entry.key)] = names;
    }
    // Comparing whole maps catches both directions: a placeholder missing from the list, and a
    // listed key that was removed or lost its placeholder.
    EXPECT_EQ(found, expected);
}

TEST(TextCatalogue, FindsEveryEntryByItsKey) {
    // Compares addresses, not contents, so find() must return the very element of entries(). The
    // loop variable has to stay a reference; a copy would have another address.
    for (const CatalogueEntry& entry : TextCatalogue::entries())
        EXPECT_EQ(TextCatalogue::find(entry.key), &entry) << entry.key;
    // These misses reach the edges of the binary search: "" sorts before every key and
    // "zzz.unknown" after the last, while "login" and "library.status" are only the beginnings of
    // keys.
    for (std::string_view key : {"", "login", "login.", "nav.Library", "library.status", "zzz.unknown", "a"})
        EXPECT_EQ(TextCatalogue::find(key), nullptr) << key;
}

struct TranslateCase {
    // Becomes part of the test's name through the lambda at the end of the suite, so it must be
    // unique and consist of letters, digits or underscores, as GoogleTest demands.
    const char* name;
    std::string key;
    std::string language;
    std::vector<TextVar> vars;
    std::string expected;
};

class Translate : public ::testing::TestWithParam<TranslateCase> {};

TEST_P(Translate, FillsTheTextOfTheLanguage) {
    const TranslateCase& c = GetParam();
    EXPECT_EQ(translate(c.key, c.language, c.vars), c.expected);
}

// Pins the fallbacks: an unknown or empty language gives the German text, an unknown key gives the
// key itself, and a placeholder without a variable stays visible. LargeCount uses a number beyond
// 32 bits to show that counts are not cut off. In the last case the value contains {title} itself,
// which must come through unfilled.
INSTANTIATE_TEST_SUITE_P(Rules, Translate,
    ::testing::Values(
        TranslateCase{"VersionInEnglish", "update.available", "en", {{"version", "0.2.3"}},
            "Update available: Version 0.2.3"},
        TranslateCase{"VersionInGerman", "update.available", "de", {{"version", "0.2.3"}},
            "Update verfügbar: Version 0.2.3"},
        TranslateCase{"ZeroIsWrittenAsZero", "groups.memberCount", "en", {{"n", 0}}, "0 members"},
        TranslateCase{"LargeCount", "groups.titleCount", "de", {{"n", std::int64_t{12345678901}}},
            "12345678901 Titel"},
        TranslateCase{"MissingVariableKeepsPlaceholder", "groups.sharedTo", "en", {}, "✓ Shared to {name}"},
        TranslateCase{"UnrelatedVariableIsIgnored", "groups.sharedTo", "fr", {{"title", "x"}},
            "✓ Partagé dans {name}"},
        TranslateCase{"UnknownLanguageFallsBackToGerman", "login.submit", "it", {}, "Anmelden"},
        TranslateCase{"EmptyLanguageFallsBackToGerman", "titleDetail.episodeOf", "", {{"n", 12}}, "Folge (von 12)"},
        TranslateCase{"OtherLanguage", "titleDetail.episodeOf", "es", {{"n", 12}}, "Episodio (de 12)"},
        TranslateCase{"UnknownKeyYieldsTheKey", "library.type.documentary", "en", {{"n", 1}},
            "library.type.documentary"},
        TranslateCase{"ValueWithQuotesAndBraces", "titleDetail.confirmRemove", "en", {{"title", "A \"{title}\""}},
            "Really remove \"A \"{title}\"\" from your library?"}),
    [](const ::testing::TestParamInfo<TranslateCase>& caseInfo) { return std::string(caseInfo.param.name); });

TEST(FillPlaceholders, ReplacesOnlyTheFirstOccurrenceOfEachVariable) {
    EXPECT_EQ(fillPlaceholders("{n} of {n}", {{"n", 3}}), "3 of {n}");
    // A second variable of the same name takes the next occurrence.
    EXPECT_EQ(fillPlaceholders("{n} of {n}", {{"n", 3}, {"n", 7}}), "3 of 7");
    // Variables need not follow the order of the text: b is filled first, and a still takes the
    // {a} to its left. The second {a} stays, as no variable is left for it.
    EXPECT_EQ(fillPlaceholders("{a}-{b}-{a}", {{"b", "B"}, {"a", "A"}}), "A-B-{a}");
}

TEST(FillPlaceholders, NeverLooksForPlaceholdersInsideAFilledValue) {
    // The {b} that came in as the value of a is skipped, so b fills the original one behind it; a
    // plain search from the start would give "B {b}".
    EXPECT_EQ(fillPlaceholders("{a} {b}", {{"a", "{b}"}, {"b", "B"}}), "{b} B");
    EXPECT_EQ(fillPlaceholders("{a}", {{"a", "{a}{a}"}, {"a", "x"}}), "{a}{a}");
    // Characters with a meaning in regex replacement strings are copied as they are.
    EXPECT_EQ(fillPlaceholders("{a}", {{"a", "$& $1 \\0"}}), "$& $1 \\0");
}

TEST(FillPlaceholders, LeavesTextWithoutMatchingPlaceholdersAlone) {
    EXPECT_EQ(fillPlaceholders("", {{"n", 1}}), "");
    // A name matches only inside a closed pair of braces, with the same case and no blanks.
    EXPECT_EQ(fillPlaceholders("{n", {{"n", 1}}), "{n");
    EXPECT_EQ(fillPlaceholders("{ n }", {{"n", 1}}), "{ n }");
    EXPECT_EQ(fillPlaceholders("{N}", {{"n", 1}}), "{N}");
}

TEST(NormalizeLanguage, KeepsTheSixAndTurnsEverythingElseIntoGerman) {
    for (std::string_view code : {"de", "en", "fr", "zh", "es", "pt"})
        EXPECT_EQ(normalizeLanguage(code), code);
    // A region suffix is not cut off: "pt-BR" becomes "de", not "pt".
    for (std::string_view code : {"it", "", "EN", "pt-BR"})
        EXPECT_EQ(normalizeLanguage(code), "de") << code;
}

}  // namespace
}  // namespace kavrel
