#pragma once

// The key that signs access tokens. Never built in, never logged.

#include <filesystem>
#include <string>

namespace kavrel::server {

inline constexpr const char* kTokenSecretVariable = "KAVREL_TOKEN_SECRET";
inline constexpr std::size_t kMinimumSecretBytes = 32;

// KAVREL_TOKEN_SECRET when set (at least 32 bytes; every instance of one deployment sets the
// same); otherwise the key in DIR/token-secret, created with 32 random bytes (mode 0600) on
// first start and reused after. Throws std::runtime_error with the reason on failure.
std::string loadSigningSecret(const std::filesystem::path& dataDir);

} // namespace kavrel::server
