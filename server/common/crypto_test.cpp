/*
 * Holds the encoders and digests to fixed inputs. Base64url and hex are checked both on text they
 * must decode and on text they must refuse, and the two digests are compared with published
 * values.
 */
#include "server/common/crypto.h"

#include <gtest/gtest.h>

namespace kavrel::server {
namespace {

TEST(Base64Url, RoundTripsEveryByteValueWithoutPadding) {
    std::string bytes;
    for (int value = 0; value < 256; ++value)
        bytes.push_back(static_cast<char>(value));
    // These lengths cover empty input and each remainder modulo 3, where padding would show: 1
    // byte gives 2 characters, 2 give 3, 3 give 4 and 4 give 6.
    for (std::size_t length = 0; length <= 4; ++length) {
        const auto encoded = base64UrlEncode(bytes.substr(0, length));
        EXPECT_EQ(encoded.find_first_of("+/="), std::string::npos) << encoded;
        EXPECT_EQ(base64UrlDecode(encoded), bytes.substr(0, length));
    }
    // The full range also reaches the 6-bit values 62 and 63, written "-" and "_", which the short
    // prefixes do not contain.
    EXPECT_EQ(base64UrlDecode(base64UrlEncode(bytes)), bytes);
}

TEST(Base64Url, RefusesAnythingButTheUnpaddedUrlAlphabet) {
    // The cases are padding, the two characters of the standard alphabet, a space, a trailing line
    // feed, and a lone character whose 6 bits cannot fill a byte.
    for (const auto* text : {"YWJj=", "YW+j", "YW/j", "YW j", "YWJj\n", "Y"})
        EXPECT_FALSE(base64UrlDecode(text)) << text;
}

TEST(Hex, DecodesOnlyWholeHexText) {
    EXPECT_EQ(hexDecode("00ff10"), (std::vector<unsigned char>{0x00, 0xff, 0x10}));
    EXPECT_FALSE(hexDecode("0g"));
    // Three digits leave half a byte over.
    EXPECT_FALSE(hexDecode("abc"));
}

TEST(Sha256, MatchesTheKnownDigest) {
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(HmacSha256, MatchesTheKnownVectorsForShortAndLongKeys) {
    const auto hex = [](const std::string& bytes) {
        return hexEncode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    };
    // RFC 4231, test cases 2 (a key shorter than the block) and 6 (a key longer than the block).
    EXPECT_EQ(hex(hmacSha256("Jefe", "what do ya want for nothing?")),
        "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    EXPECT_EQ(hex(hmacSha256(std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First")),
        "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

} // namespace
} // namespace kavrel::server
