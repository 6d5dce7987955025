/*
 * Issues and checks device tokens without storing any: the payload carries the user id and the
 * device id, and an HMAC under a key derived from the signing secret vouches for both. issue() and
 * verify() share only that key, which is set once in the constructor, so a different signing
 * secret makes earlier tokens fail.
 */
#include "server/auth/device_tokens.h"

#include "server/auth/signing_secret.h"
#include "server/common/crypto.h"
#include "server/http/router.h"

#include <sodium.h>

namespace kavrel::server {

namespace {

constexpr std::string_view kDevicePayloadVersion = "d1";
constexpr std::size_t kDeviceIdBytes = 16;

} // namespace

DeviceTokens::DeviceTokens(const std::string& signingSecret) : m_key(deriveKey(signingSecret, "device token")) {
    ensureSodium();
}

std::string DeviceTokens::issue(UserId userId) const {
    const auto bytes = randomBytes(kDeviceIdBytes);
    return issue(Device{userId, base64UrlEncode(bytes.data(), bytes.size())});
}

std::string DeviceTokens::issue(const Device& device) const {
    const auto payload = std::string(kDevicePayloadVersion) + "." + device.userId.text() + "." + device.deviceId;
    return base64UrlEncode(payload) + "." + base64UrlEncode(hmacSha256(m_key, payload));
}

std::optional<Device> DeviceTokens::verify(std::string_view token) const {
    const auto dot = token.find('.');
    if (dot == std::string_view::npos || token.size() > kMaxDeviceTokenBytes)
        return std::nullopt;
    const auto payload = base64UrlDecode(token.substr(0, dot));
    const auto signature = base64UrlDecode(token.substr(dot + 1));
    // The comparison below reads as many bytes from the signature as the expected HMAC has, so a
    // shorter one must be turned away first or it would be read past its end.
    if (!payload || !signature || signature->size() != crypto_auth_hmacsha256_BYTES)
        return std::nullopt;
    const auto expected = hmacSha256(m_key, *payload);
    if (sodium_memcmp(expected.data(), signature->data(), expected.size()) != 0)
        return std::nullopt;

    // Only this service signs: what verifies has its shape, which is still checked rather than assumed.
    const std::string_view text(*payload);
    const auto firstDot = text.find('.');
    // Without a first dot this is npos as well, so the single check below covers payloads with no
    // dot and with only one.
    const auto secondDot = firstDot == std::string_view::npos ? firstDot : text.find('.', firstDot + 1);
    if (secondDot == std::string_view::npos || text.substr(0, firstDot) != kDevicePayloadVersion)
        return std::nullopt;
    const auto userId = parseId(text.substr(firstDot + 1, secondDot - firstDot - 1));
    const auto deviceId = text.substr(secondDot + 1);
    if (!userId || deviceId.empty())
        return std::nullopt;
    return Device{UserId{*userId}, std::string(deviceId)};
}

} // namespace kavrel::server
