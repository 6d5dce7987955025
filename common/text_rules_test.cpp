#include "common/text_rules.h"

#include <gtest/gtest.h>

namespace kavrel {
namespace {

struct TrimCase {
    const char* text;
    const char* trimmed;
};

TEST(TextRules, TrimBlanksRemovesEveryKindOfSpaceAtBothEndsOnly) {
    const TrimCase cases[] = {
        {"  a b \t\n", "a b"},
        {"   ", ""},
        {"", ""},
        {"\v\fx\r", "x"},
        {"\u00A0\u205F\u3000", ""},  // no-break, mathematical and ideographic spaces
        {"\u3000Wort\u00A0 ", "Wort"},
        {"\u0085\u1680\u2000\u200A\u2028\u2029\u202Fz", "z"},
        {"a\u00A0b", "a\u00A0b"},    // inner spaces stay
        {"\u200Bx", "\u200Bx"},      // a zero-width space is not a blank
    };
    for (const auto& test : cases)
        EXPECT_EQ(trimBlanks(test.text), test.trimmed) << test.text;
}

TEST(TextRules, CharacterCountCountsCodePointsNotBytes) {
    EXPECT_EQ(characterCount(""), 0u);
    EXPECT_EQ(characterCount("abc"), 3u);
    EXPECT_EQ(characterCount("äöü"), 3u);
    EXPECT_EQ(characterCount("日本語"), 3u);
    EXPECT_EQ(characterCount("🎬x"), 2u);
}

}
}
