#pragma once

#include "ui/service/result.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavrel::minisign {

// An Ed25519 public key as minisign writes it: the key id that signatures name, and the key.
struct PublicKey {
    std::array<std::uint8_t, 8> keyId{};
    std::array<std::uint8_t, 32> key{};
};

// Reads a public key from the base64 text of a whole minisign public-key file (untrusted
// comment line, then the key line), or from a bare key line ("RW..."). Surrounding white
// space is ignored.
Result<PublicKey> parsePublicKey(std::string_view text);

// Checks that signatureFile, the base64 text of a whole minisign signature file, signs data
// with key: the signature line (plain "Ed" or BLAKE2b-prehashed "ED"), then the global
// signature over the signature and the trusted comment. Answers the trusted comment, which the
// global signature vouches for. Fails with a German text when the text is not base64, is
// malformed, names another key, or does not verify.
Result<std::string> verify(const PublicKey& key, std::string_view data, std::string_view signatureFile);

} // namespace kavrel::minisign
