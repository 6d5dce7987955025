/*
 * Checks two pure string functions against tables of input and expected output. The first test
 * covers what a kept header loses and how its length is counted; the second covers the short
 * device name taken from a cleaned header. Each table row is streamed into its expectation, so a
 * failure names the case.
 */
#include "server/auth/sign_in_device.h"

#include <gtest/gtest.h>

#include <string>

namespace kavrel::server {
namespace {

TEST(SignInDeviceTest, TheKeptHeaderHoldsNoControlsNoStrayBytesAndAtMostTheLimit) {
    struct Case {
        const char* what;
        std::string header;
        std::string kept;
    };
    // Characters of two, three and four bytes, so each multi-byte UTF-8 length is covered.
    const std::string accents = "Caf\xC3\xA9 \xE2\x80\xA2 \xF0\x9F\x93\xBA";  // é, a bullet and an emoji
    // Some literals are split because a \x escape takes every hex digit that follows: "\x7Fd"
    // would be read as one escape. U+00A0 comes right after the last C1 control, U+009F, and has
    // to stay.
    const Case cases[] = {
        {"plain", "Kavrel/0.3.0 (Linux x86_64)", "Kavrel/0.3.0 (Linux x86_64)"},
        {"characters beyond ASCII stay whole", accents, accents},
        {"C0, DEL and C1 controls go", "a\tb\r\nc\x7F" "d\xC2\x85" "e\xC2\x9F" "f\xC2\xA0g", "abcdef\xC2\xA0g"},
        {"stray and cut bytes go", "a\xFF" "b\x80" "c\xC3", "abc"},
        {"an overlong form goes", "a\xC0\xAF" "b", "ab"},
        {"blanks at either end go", "  Kavrel/0.3.0 \t", "Kavrel/0.3.0"},
        {"empty", "", ""},
    };
    for (const auto& [what, header, kept] : cases)
        EXPECT_EQ(cleanUserAgent(header), kept) << what;

    // 199 + 2 characters go in and 200 come out, which are 201 bytes.
    std::string long1(kMaxUserAgentCharacters - 1, 'x');
    EXPECT_EQ(cleanUserAgent(long1 + "\xC3\xA9\xC3\xA9"), long1 + "\xC3\xA9") << "counted in characters, not bytes";
    EXPECT_EQ(cleanUserAgent(std::string(1000, '\x01') + "ok"), "ok") << "dropped bytes do not count";
}

TEST(SignInDeviceTest, NamesTheDeviceShortlyWhereItKnowsTheShape) {
    struct Case {
        const char* userAgent;
        const char* device;
    };
    // The browser rows overlap on purpose: the Edge header also names Chrome and Safari, the
    // Chrome one also names Safari, and the Android one also says Linux. The more specific name
    // has to win. An unclosed parenthesis costs only the platform, and a shape that is not known
    // comes back unchanged.
    const Case cases[] = {
        {"Kavrel/0.3.0 (Linux x86_64)", "Kavrel 0.3.0 · Linux x86_64"},
        {"Kavrel/0.3.0", "Kavrel 0.3.0"},
        {"curl/8.5.0", "curl 8.5.0"},
        {"Kavrel/0.3.0 (unclosed", "Kavrel 0.3.0"},
        {"Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:121.0) Gecko/20100101 Firefox/121.0", "Firefox · Windows"},
        {"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36",
            "Chrome · Linux"},
        {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 "
         "Safari/537.36 Edg/120.0.0.0",
            "Edge · Windows"},
        {"Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile "
         "Safari/537.36",
            "Chrome · Android"},
        {"Mozilla/5.0 (Macintosh; Intel Mac OS X 14_2) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.2 "
         "Safari/605.1.15",
            "Safari · macOS"},
        {"Mozilla/5.0 (compatible; Something)", "Mozilla/5.0 (compatible; Something)"},
        {"/1.0 leading slash", "/1.0 leading slash"},
        {"no product here", "no product here"},
        {"", ""},
    };
    for (const auto& [userAgent, device] : cases)
        EXPECT_EQ(deviceName(userAgent), device) << userAgent;
}

} // namespace
} // namespace kavrel::server
