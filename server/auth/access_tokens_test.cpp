#include "server/auth/access_tokens.h"

#include "server/common/crypto.h"

#include <gtest/gtest.h>

namespace kavrel::server {
namespace {

const std::string kSecret(32, 'k');
constexpr std::int64_t kNow = 1'700'000'000;
constexpr UserId kUser{42};

// Replaces the payload part of a token while keeping its signature.
std::string withPayload(const std::string& token, const std::string& payload) {
    return base64UrlEncode(payload) + token.substr(token.find('.'));
}

TEST(AccessTokens, AcceptsItsOwnTokenUntilItExpires) {
    const AccessTokens tokens(kSecret, 900);
    const auto token = tokens.issue(kUser, kNow + 900);
    EXPECT_EQ(tokens.verify(token, kNow), kUser);
    EXPECT_EQ(tokens.verify(token, kNow + 899), kUser);
    EXPECT_FALSE(tokens.verify(token, kNow + 900));
}

TEST(AccessTokens, TwoTokensForOneUserDiffer) {
    const AccessTokens tokens(kSecret, 900);
    EXPECT_NE(tokens.issue(UserId{1}, kNow + 60), tokens.issue(UserId{1}, kNow + 60));
}

TEST(AccessTokens, RefusesTokensSignedWithAnotherKey) {
    const AccessTokens ours(kSecret, 900);
    const AccessTokens theirs(std::string(32, 'x'), 900);
    EXPECT_FALSE(ours.verify(theirs.issue(kUser, kNow + 900), kNow));
}

TEST(AccessTokens, RefusesAlteredPayloadsAndSignatures) {
    const AccessTokens tokens(kSecret, 900);
    const auto token = tokens.issue(kUser, kNow + 900);
    const auto payload = *base64UrlDecode(token.substr(0, token.find('.')));

    auto otherUser = payload;
    otherUser.replace(otherUser.find(".42."), 4, ".43.");
    auto laterExpiry = payload;
    laterExpiry.replace(laterExpiry.find(std::to_string(kNow + 900)), 10, std::to_string(kNow + 99999));
    auto flippedSignature = token;
    auto& signatureCharacter = flippedSignature[flippedSignature.size() - 10];
    signatureCharacter = signatureCharacter == 'A' ? 'B' : 'A';

    for (const auto& forged : {withPayload(token, otherUser), withPayload(token, laterExpiry), flippedSignature})
        EXPECT_FALSE(tokens.verify(forged, kNow)) << forged;
}

TEST(AccessTokens, RefusesMalformedTokens) {
    const AccessTokens tokens(kSecret, 900);
    const auto token = tokens.issue(kUser, kNow + 900);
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
