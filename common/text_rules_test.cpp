#include "common/text_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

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

TEST(TextRules, IsValidUtf8AcceptsWellFormedTextOnly) {
    struct Case {
        std::string_view bytes;
        bool valid;
    };
    using namespace std::string_view_literals;
    const Case cases[] = {
        {""sv, true},
        {"Grüße, 進撃 \U0001F600"sv, true},
        {"\xF4\x8F\xBF\xBF"sv, true},          // U+10FFFF, the last code point
        {"\xED\x9F\xBF"sv, true},               // U+D7FF, just below the surrogates
        {"a\0b"sv, true},                         // NUL is a character
        {"\xFF"sv, false},                        // never a UTF-8 byte
        {"\x80"sv, false},                        // continuation without a lead
        {"\xC3"sv, false},                        // cut off
        {"\xE6\x97"sv, false},                   // cut off after two of three
        {"\xC3("sv, false},                       // lead followed by no continuation
        {"\xC0\xAF"sv, false},                   // overlong "/"
        {"\xE0\x80\xAF"sv, false},              // overlong "/" in three bytes
        {"\xF0\x80\x80\xAF"sv, false},         // overlong "/" in four bytes
        {"\xED\xA0\x80"sv, false},              // U+D800, a surrogate
        {"\xF4\x90\x80\x80"sv, false},         // U+110000, beyond Unicode
        {"\xF5\x80\x80\x80"sv, false},
    };
    for (const auto& test : cases)
        EXPECT_EQ(isValidUtf8(test.bytes), test.valid) << testing::PrintToString(std::string(test.bytes));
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
