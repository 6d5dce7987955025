/*
 * Builds and checks signed token texts without storing them. issue() joins five dot-separated
 * fields and encodes the payload and its signature separately. verify() decodes both, compares the
 * signature and only then reads the fields, so nothing unsigned is interpreted.
 */
#include "server/auth/access_tokens.h"

#include "server/common/crypto.h"
#include "server/common/time.h"
#include "server/http/router.h"

#include <sodium.h>

#include <charconv>
#include <vector>

namespace kavrel::server {

namespace {

constexpr std::string_view kVersion = "v2";

// Keeps empty parts: "a..b" gives "a", "" and "b". The parts are views into the text, which must
// outlive them.
std::vector<std::string_view> splitDots(std::string_view text) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos)
            return parts;
        text.remove_prefix(dot + 1);
    }
}

// Eighteen digits always fit into 64 bits, so from_chars cannot overflow and its result needs no
// check.
std::optional<std::int64_t> parseNumber(std::string_view text) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

} // namespace

AccessTokens::AccessTokens(std::string secret, std::int64_t ttlSeconds)
    : m_secret(std::move(secret)), m_ttlSeconds(ttlSeconds) {
    ensureSodium();
}

std::string AccessTokens::issue(UserId userId, TokenFamilyId familyId) const {
    return issue(userId, familyId, nowSeconds() + m_ttlSeconds);
}

std::string AccessTokens::issue(UserId userId, TokenFamilyId familyId, std::int64_t expiresAt) const {
    // Random bytes make tokens differ even for the same user, sign-in and second.
    const auto tokenId = randomBytes(12);
    const auto payload = std::string(kVersion) + "." + userId.text() + "." + familyId.text() + "."
        + std::to_string(expiresAt) + "." + base64UrlEncode(tokenId.data(), tokenId.size());
    return base64UrlEncode(payload) + "." + base64UrlEncode(sign(payload));
}

std::optional<AccessClaims> AccessTokens::verify(std::string_view token, std::int64_t now) const {
    const auto dot = token.find('.');
    if (dot == std::string_view::npos || token.size() > 512)
        return std::nullopt;
    const auto payload = base64UrlDecode(token.substr(0, dot));
    const auto signature = base64UrlDecode(token.substr(dot + 1));
    // The length must be right before the comparison, which reads that many bytes from both
    // buffers.
    if (!payload || !signature || signature->size() != crypto_auth_hmacsha256_BYTES)
        return std::nullopt;
    const auto expected = sign(*payload);
    // Takes the same time wherever the bytes differ, so timing does not reveal how much of a guess
    // was right.
    if (sodium_memcmp(expected.data(), signature->data(), expected.size()) != 0)
        return std::nullopt;

    const auto parts = splitDots(*payload);
    if (parts.size() != 5 || parts[0] != kVersion)
        return std::nullopt;
    const auto userId = parseId(parts[1]);
    // Only this service signs tokens, so the family is its own number (0 outside any sign-in).
    const auto familyId = parseNumber(parts[2]);
    const auto expiresAt = parseNumber(parts[3]);
    // The expiry second itself is already too late.
    if (!userId || !familyId || !expiresAt || *expiresAt <= now)
        return std::nullopt;
    return AccessClaims{UserId{*userId}, TokenFamilyId{*familyId}};
}

std::string AccessTokens::sign(std::string_view payload) const {
    return hmacSha256(m_secret, payload);
}

} // namespace kavrel::server
