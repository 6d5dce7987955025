/*
 * Compares whole outputs of escapeForLog for a forged line, for the different kinds of character
 * and for text around the size limit. In the raw literals a backslash is a character of the text
 * itself; in ordinary literals it starts a C++ escape.
 */
#include "server/common/log.h"

#include <gtest/gtest.h>

#include <string>

namespace kavrel::server {
namespace {

TEST(EscapeForLog, AForgedLineStaysOnItsLine) {
    const std::string path = "/api/v1/x\n2024-05-01 error: \"admin\" signed in\r\n";
    // The quotes come from the caller; escapeForLog only keeps the text from closing them.
    const auto line = "error: GET \"" + escapeForLog(path) + "\": failed";
    EXPECT_EQ(line, R"(error: GET "/api/v1/x\n2024-05-01 error: \"admin\" signed in\r\n": failed)");
}

TEST(EscapeForLog, RendersEachKindOfCharacter) {
    // The explicit length 8 carries the zero byte into the string. c0 af is an overlong slash and
    // ed a0 80 a surrogate, so their bytes are escaped singly, while c2 85 is well-formed and
    // reads as one code point.
    const std::pair<std::string, std::string> cases[] = {
        {"plain text 123", "plain text 123"},
        {"tab\there", R"(tab\there)"},
        {R"(back\slash)", R"(back\\slash)"},
        {std::string("nul\0byte", 8), R"(nul\x00byte)"},
        {"\x1b[31mred", R"(\x1b[31mred)"},
        {"\x7f", R"(\x7f)"},
        {"Müller → 東京", "Müller → 東京"},
        {"\xff", R"(\xff)"},
        {"cut \xc3", R"(cut \xc3)"},
        {"\xc0\xaf", R"(\xc0\xaf)"},
        {"\xed\xa0\x80", R"(\xed\xa0\x80)"},
        {"\xc2\x85", R"(\u0085)"},
        {"one\u2028two\u2029", R"(one\u2028two\u2029)"},
        {"\u202egnp.exe", R"(\u202egnp.exe)"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(escapeForLog(text), expected) << expected;
}

TEST(EscapeForLog, CutsLongTextBetweenCharactersAndMarksIt) {
    // With a limit of 10 there are 7 bytes before the mark. Eight letters and a line feed render
    // to exactly 10 and stay. In the last two cases the escape or the two-byte letter would end at
    // 8, so the cut falls back to 6.
    const struct {
        std::string text;
        std::size_t maxBytes;
        std::string expected;
    } cases[] = {
        {std::string(10, 'a'), 10, std::string(10, 'a')},
        {"aaaaaaaa\n", 10, R"(aaaaaaaa\n)"},
        {"aaaaaaaaa\n", 10, "aaaaaaa..."},
        {"aaaaaa\nbbbb", 10, "aaaaaa..."},
        {"aaaaaaäbbb", 10, "aaaaaa..."},
    };
    for (const auto& testCase : cases)
        EXPECT_EQ(escapeForLog(testCase.text, testCase.maxBytes), testCase.expected) << testCase.text;
    // Each line feed renders to 2 bytes, so the cut lands on 196, the last even size within 197,
    // and the result has 199 bytes.
    const auto cut = escapeForLog(std::string(5000, '\n'));
    EXPECT_LE(cut.size(), kLogTextBytes);
    EXPECT_TRUE(cut.ends_with(R"(\n...)")) << cut;
}

} // namespace
} // namespace kavrel::server
