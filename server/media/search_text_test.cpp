/*
 * Pins down the exact output of folding, column building and pattern escaping. The folding cases
 * run through one table of input and expected text, covering each script, text without case and
 * bytes that must vanish.
 */
#include "server/media/search_text.h"

#include <gtest/gtest.h>

namespace kavrel::server {
namespace {

TEST(FoldCase, FoldsCapitalsOfTheCommonScripts) {
    // The literals with hex escapes are split because an escape takes in every hex digit that
    // follows: "\x1fb" would be read as one number.
    const std::pair<const char*, const char*> cases[] = {
        {"Attack ON Titan", "attack on titan"},
        {"DAS MÄDCHEN ÜBER ÖDLAND", "das mädchen über ödland"},
        {"SHŌGUN ŁÓDŹ ŒUVRE Ÿ", "shōgun łódź œuvre ÿ"},
        {"ΚΑΛΗΜΈΡΑ ΟΔΥΣΣΕΥΣ", "καλημέρα οδυσσευσ"},
        {"ПРИВЕТ ЁЖИК", "привет ёжик"},
        {"ＡＢＣ", "ａｂｃ"},
        {"STRAẞE", "straße"},
        // No case: unchanged.
        {"葬送的芙莉莲 오징어 게임", "葬送的芙莉莲 오징어 게임"},
        // Control characters and broken UTF-8 are dropped.
        {"a\x1f" "b\tc\xff\xc3", "abc"},
        {"\xc0\xaf" "x", "x"},
    };
    for (const auto& [text, folded] : cases)
        EXPECT_EQ(foldCase(text), folded) << text;
}

TEST(SearchColumn, JoinsTheFoldedTitlesWithTheSeparator) {
    EXPECT_EQ(searchColumn("Shingeki", {"Attack on Titan", "L'Attaque"}),
        std::string("shingeki") + kSearchSeparator + "attack on titan" + kSearchSeparator + "l'attaque");
}

TEST(LikePatterns, EscapeTheWildcards) {
    // Without the C++ escaping, the input 100%_a\b becomes %100\%\_a\\b%.
    EXPECT_EQ(containsPattern("100%_a\\b"), "%100\\%\\_a\\\\b%");
    EXPECT_EQ(prefixPattern("x_"), "x\\_%");
}

} // namespace
} // namespace kavrel::server
