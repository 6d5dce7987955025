#pragma once

// Small wrappers over libsodium used by the service: randomness, base64url, SHA-256 and HMAC-SHA-256.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavrel::server {

// Initialises libsodium once; safe to call from any thread, any number of times.
// Throws std::runtime_error when the library cannot start (the service cannot run without it).
void ensureSodium();

std::vector<unsigned char> randomBytes(std::size_t count);

// Base64url without padding.
std::string base64UrlEncode(const unsigned char* data, std::size_t size);
std::string base64UrlEncode(std::string_view bytes);
// Strict decoding: characters outside the alphabet or padding give none.
std::optional<std::string> base64UrlDecode(std::string_view text);

// Lower-case hex of the SHA-256 digest of bytes.
std::string sha256Hex(std::string_view bytes);

// The 32 bytes of HMAC-SHA-256 of message under key (a key of any length).
std::string hmacSha256(std::string_view key, std::string_view message);

std::string hexEncode(const unsigned char* data, std::size_t size);
std::optional<std::vector<unsigned char>> hexDecode(std::string_view text);

// Text of `length` characters drawn uniformly from `alphabet` (at most 256 characters).
std::string randomText(std::size_t length, std::string_view alphabet);

} // namespace kavrel::server
