/*
 * Checks the token format from outside: a genuine token is accepted until its expiry, while old,
 * altered, foreign and malformed ones are refused. Both issue() and verify() are given fixed
 * times, so no result depends on the clock.
 */
#include "server/auth/access_tokens.h"

#include "server/common/crypto.h"

#include <gtest/gtest.h>

namespace kavrel::server {
namespace {

const std::string kSecret(32, 'k');
constexpr std::int64_t kNow = 1'700'000'000;
constexpr UserId kUser{42};
constexpr TokenFamilyId kFamily{7};

// Replaces the payload part of a token while keeping its signature.
std::string withPayload(const std::string& token, const std::string& payload) {
    // The tail starts at the dot, so the separator and old signature are carried over together.
    return base64UrlEncode(payload) + token.substr(token.find('.'));
}

TEST(AccessTokens, AcceptsItsOwnTokenUntilItExpiresAndNamesItsSignIn) {
    const AccessTokens tokens(kSecret, 900);
    const auto token = tokens.issue(kUser, kFamily, kNow + 900);
    const auto claims = tokens.verify(token, kNow);
    ASSERT_TRUE(claims);
    EXPECT_EQ(claims->userId, kUser);
    EXPECT_EQ(claims->familyId, kFamily);
    // The last valid second; one later, the expiry equals the current time and the token is
    // refused.
    EXPECT_TRUE(tokens.verify(token, kNow + 899));
    EXPECT_FALSE(tokens.verify(token, kNow + 900));
}

TEST(AccessTokens, RefusesTokensOfTheEarlierPayloadVersion) {
    const AccessTokens tokens(kSecret, 900);
    // Signed with the right key, but without the sign-in it was issued for.
    const std::string payload = "v1.42." + std::to_string(kNow + 900) + ".abc";
    EXPECT_FALSE(tokens.verify(base64UrlEncode(payload) + "." + base64UrlEncode(hmacSha256(kSecret, payload)), kNow));
}

TEST(AccessTokens, TwoTokensForOneUserDiffer) {
    const AccessTokens tokens(kSecret, 900);
    // User, sign-in and expiry are equal, so only the random token id can differ.
    EXPECT_NE(tokens.issue(UserId{1}, kFamily, kNow + 60), tokens.issue(UserId{1}, kFamily, kNow + 60));
}

TEST(AccessTokens, RefusesTokensSignedWithAnotherKey) {
    const AccessTokens ours(kSecret, 900);
    const AccessTokens theirs(std::string(32, 'x'), 900);
    EXPECT_FALSE(ours.verify(theirs.issue(kUser, kFamily, kNow + 900), kNow));
}

TEST(AccessTokens, RefusesAlteredPayloadsAndSignatures) {
    const AccessTokens tokens(kSecret, 900);
    const auto token = tokens.issue(kUser, kFamily, kNow + 900);
    const auto payload = *base64UrlDecode(token.substr(0, token.find('.')));

    auto otherUser = payload;
    // The dots tie the match to a whole field, so the digits 42 elsewhere are not hit.
    otherUser.replace(otherUser.find(".42."), 4, ".43.");
    auto otherFamily = payload;
    otherFamily.replace(otherFamily.find(".7."), 3, ".8.");
    auto laterExpiry = payload;
    // The expiry 1700000900 has ten digits, as has its replacement, so the payload keeps its
    // length.
    laterExpiry.replace(laterExpiry.find(std::to_string(kNow + 900)), 10, std::to_string(kNow + 99999));
    auto flippedSignature = token;
    // Not the last character: 43 characters hold 258 bits for a 256-bit signature, so a change
    // there might touch only unused bits.
    auto& signatureCharacter = flippedSignature[flippedSignature.size() - 10];
    signatureCharacter = signatureCharacter == 'A' ? 'B' : 'A';

    for (const auto& forged : {withPayload(token, otherUser), withPayload(token, otherFamily), withPayload(token, laterExpiry),
             flippedSignature})
        EXPECT_FALSE(tokens.verify(forged, kNow)) << forged;
}

TEST(AccessTokens, RefusesMalformedTokens) {
    const AccessTokens tokens(kSecret, 900);
    const auto token = tokens.issue(kUser, kFamily, kNow + 900);
    // The last entry has 600 + 1 + 43 = 644 characters, above the 512 that verify() accepts.
    const std::string malformed[] = {
        "",
        ".",
        "abc",
        token.substr(0, token.find('.')),
        token + ".extra",
        token.substr(0, token.size() - 2),
        std::string(600, 'A') + "." + std::string(43, 'A'),
    };
    for (const auto& text : malformed)
        EXPECT_FALSE(tokens.verify(text, kNow)) << text;
}

} // namespace
} // namespace kavrel::server
