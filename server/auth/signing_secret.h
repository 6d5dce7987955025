#pragma once

// The key that signs access tokens, and the keys derived from it for other purposes. Never built
// in, never logged.

#include <filesystem>
#include <string>
#include <string_view>

namespace kavrel::server {

inline constexpr const char* kTokenSecretVariable = "KAVREL_TOKEN_SECRET";
inline constexpr std::size_t kMinimumSecretBytes = 32;

// KAVREL_TOKEN_SECRET when set (at least 32 bytes; every instance of one deployment sets the
// same); otherwise the key in DIR/token-secret, created with 32 random bytes (mode 0600) on
// first start and reused after; an existing file with wider modes is narrowed to 0600. Throws
// std::runtime_error with the reason on failure.
std::string loadSigningSecret(const std::filesystem::path& dataDir);

// A 32-byte key for one purpose ("refresh-token successor"), derived from the secret with
// HMAC-SHA-256, so that a MAC made for one purpose never stands for another and none reveals the
// secret.
std::string deriveKey(const std::string& secret, std::string_view purpose);

} // namespace kavrel::server
