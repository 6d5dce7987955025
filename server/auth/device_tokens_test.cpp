/*
 * Checks that device tokens survive a round trip through issue and verify, and that altered or
 * wrongly signed ones are refused. The second test builds tokens by hand from a payload and a key,
 * so a case can carry a correct signature and still have a payload that must not verify.
 */
#include "server/auth/device_tokens.h"

#include "server/auth/signing_secret.h"
#include "server/common/crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace kavrel::server {
namespace {

const std::string kSecret(32, 's');

TEST(DeviceTokensTest, AnIssuedTokenNamesItsAccountAndANewDeviceEachTime) {
    const DeviceTokens tokens(kSecret);
    const auto first = tokens.verify(tokens.issue(UserId{7}));
    const auto second = tokens.verify(tokens.issue(UserId{7}));
    // Both results are dereferenced below, so the test has to stop here if either is empty.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->userId, UserId{7});
    EXPECT_EQ(second->userId, UserId{7});
    EXPECT_GE(first->deviceId.size(), 20u);
    EXPECT_NE(first->deviceId, second->deviceId);

    // Issued again for the same device, a token names that device.
    const auto again = tokens.verify(tokens.issue(*first));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->deviceId, first->deviceId);
}

TEST(DeviceTokensTest, OnlyWellFormedTokensSignedWithThisServicesKeyVerify) {
    const DeviceTokens tokens(kSecret);
    const auto valid = tokens.issue(UserId{7});
    // The dot parts payload from signature: substr(0, dot) drops the dot, while substr(dot) keeps
    // it in front of the signature.
    const auto dot = valid.find('.');
    // The signature covers the raw payload, not its base64url text.
    const auto sign = [](const std::string& key, const std::string& payload) {
        return base64UrlEncode(payload) + "." + base64UrlEncode(hmacSha256(key, payload));
    };
    // This has to be the key DeviceTokens itself derives; otherwise the cases signed with it would
    // fail on the signature and say nothing about the payload.
    const auto deviceKey = deriveKey(kSecret, "device token");
    const auto otherKeyToken = DeviceTokens(std::string(32, 'o')).issue(UserId{7});
    // A token signed with the secret itself rather than the key derived for devices.
    const auto underTheSecret = sign(kSecret, "d1.7.device");
    struct Case {
        const char* name;
        std::string token;
    };
    // Cases signed with deviceKey can fail only on their payload. The overlong one appends as many
    // characters as the limit allows, so it exceeds the limit whatever the length of the valid
    // token.
    const Case cases[] = {
        {"empty", ""},
        {"no dot", valid.substr(0, dot)},
        {"signature cut", valid.substr(0, valid.size() - 2)},
        {"payload changed", base64UrlEncode(std::string("d1.8.device")) + valid.substr(dot)},
        {"another service's key", otherKeyToken},
        {"signed with the secret itself", underTheSecret},
        {"an access token's shape", sign(kSecret, "v2.7.0.99999999999.id")},
        {"signed, another version", sign(deviceKey, "d2.7.device")},
        {"signed, no device", sign(deviceKey, "d1.7.")},
        {"signed, no account", sign(deviceKey, "d1..device")},
        {"signed, the account no number", sign(deviceKey, "d1.x7.device")},
        {"too long", valid + std::string(kMaxDeviceTokenBytes, 'A')},
    };
    for (const auto& testCase : cases)
        EXPECT_FALSE(tokens.verify(testCase.token)) << testCase.name;
    EXPECT_TRUE(tokens.verify(valid));
    // Proves that sign and deviceKey produce acceptable tokens, so the refusals above come from
    // what each case changes.
    EXPECT_TRUE(tokens.verify(sign(deviceKey, "d1.7.device")));
}

} // namespace
} // namespace kavrel::server
