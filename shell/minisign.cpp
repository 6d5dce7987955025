/*
 * Reads minisign public keys and checks minisign signature files, both of which arrive wrapped in
 * a further layer of base64. The outer layer is decoded first, then the text is split into lines
 * and the key or signature lines are decoded on their own. Verification goes from the shape of the
 * file to the key id, then to the signature over the data, and last to the global signature over
 * the trusted comment. The first failing step ends it with a German text, and the comment is
 * returned once both signatures hold.
 */
#include "shell/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace kavrel::minisign {
namespace {

constexpr const char* kKeyNotBase64Text = "Der öffentliche Schlüssel ist kein gültiges Base64";
constexpr const char* kKeyMalformedText = "Der öffentliche Schlüssel ist fehlerhaft";
constexpr const char* kSignatureNotBase64Text = "Die Signatur ist kein gültiges Base64";
constexpr const char* kSignatureMalformedText = "Die Signatur ist fehlerhaft";
constexpr const char* kOtherKeyText = "Signatur mit einem anderen Schlüssel";
constexpr const char* kMismatchText = "Die Signatur passt nicht zur Datei";
constexpr const char* kTrustedCommentText = "Der vertrauenswürdige Kommentar der Signatur ist verfälscht";

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
// The closing space belongs to the prefix, because the global signature covers just the comment
// text after it.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Algorithm tag, key id, Ed25519 key.
constexpr std::size_t kKeyLineBytes = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
// Algorithm tag, key id, Ed25519 signature.
constexpr std::size_t kSignatureLineBytes = 2 + 8 + crypto_sign_BYTES;

ServiceError signatureFailure(const char* text) {
    return ServiceError{text, std::nullopt};
}

bool initSodium() {
    // The static runs sodium_init once and keeps its outcome. A result of 1 means that sodium was
    // already initialised, so it counts as success too.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string_view trimmed(std::string_view text) {
    auto isSpace = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; };
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Strict standard base64 with padding; line breaks around the text are tolerated.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
    text = trimmed(text);
    if (text.empty())
        return std::nullopt;
    // Room for three bytes per four characters plus one spare group: a 56-character key line gets
    // 45 bytes and uses 42.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, sodium reports success even when it stops at a foreign character, so
    // the end must be compared as well. No characters are skipped, which rules out line breaks
    // inside the text.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
            sodium_base64_VARIANT_ORIGINAL) != 0
        || end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

// The lines are views into text, so its buffer must outlive them. "a\r\nb\n" gives {"a", "b"}: the
// closing line break adds no empty line, but a blank line in the middle is kept.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    // substr stops at the end of a shorter text, which then simply compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

// The decoded key line: "Ed", key id, key.
std::optional<PublicKey> keyFromBytes(const std::vector<std::uint8_t>& bytes) {
    // The size is tested first so that the two tag bytes exist: 2 + 8 + 32 = 42 bytes.
    if (bytes.size() != kKeyLineBytes || bytes[0] != 'E' || bytes[1] != 'd')
        return std::nullopt;
    PublicKey key;
    std::copy_n(bytes.begin() + 2, key.keyId.size(), key.keyId.begin());
    std::copy_n(bytes.begin() + 2 + key.keyId.size(), key.key.size(), key.key.begin());
    return key;
}

bool verifyDetached(const std::uint8_t* signature, const std::uint8_t* message, std::size_t length,
    const PublicKey& key) {
    return crypto_sign_verify_detached(signature, message, length, key.key.data()) == 0;
}

} // namespace

// The bare form is tried first. A whole key file decodes to text that starts with "untrusted
// comment:", not with "Ed", and so falls through to the line parsing.
Result<PublicKey> parsePublicKey(std::string_view text) {
    auto decoded = decodeBase64(text);
    if (!decoded)
        return signatureFailure(kKeyNotBase64Text);
    // A bare key line decodes to the key bytes themselves.
    if (auto key = keyFromBytes(*decoded))
        return *key;
    std::string_view file(reinterpret_cast<const char*>(decoded->data()), decoded->size());
    auto lines = splitLines(file);
    if (lines.size() < 2 || !startsWith(lines[0], kUntrustedPrefix))
        return signatureFailure(kKeyMalformedText);
    auto keyLine = decodeBase64(lines[1]);
    if (!keyLine)
        return signatureFailure(kKeyMalformedText);
    auto key = keyFromBytes(*keyLine);
    if (!key)
        return signatureFailure(kKeyMalformedText);
    return *key;
}

Result<std::string> verify(const PublicKey& key, std::string_view data, std::string_view signatureFile) {
    if (!initSodium())
        return signatureFailure(kSignatureMalformedText);
    auto decoded = decodeBase64(signatureFile);
    if (!decoded)
        return signatureFailure(kSignatureNotBase64Text);
    // The lines and the trusted comment are views into decoded, which must stay unchanged until
    // the comment is copied out.
    std::string_view file(reinterpret_cast<const char*>(decoded->data()), decoded->size());
    auto lines = splitLines(file);
    if (lines.size() < 4 || !startsWith(lines[0], kUntrustedPrefix) || !startsWith(lines[2], kTrustedPrefix))
        return signatureFailure(kSignatureMalformedText);

    auto signatureLine = decodeBase64(lines[1]);
    // The size, 2 + 8 + 64 = 74 bytes, is checked before the tag bytes are read.
    if (!signatureLine || signatureLine->size() != kSignatureLineBytes || (*signatureLine)[0] != 'E')
        return signatureFailure(kSignatureMalformedText);
    // The case of the second letter alone tells the two formats apart, and any other letter is
    // refused.
    bool prehashed = (*signatureLine)[1] == 'D';
    if (!prehashed && (*signatureLine)[1] != 'd')
        return signatureFailure(kSignatureMalformedText);
    auto globalSignature = decodeBase64(lines[3]);
    if (!globalSignature || globalSignature->size() != crypto_sign_BYTES)
        return signatureFailure(kSignatureMalformedText);

    // Comparing ids first gives a wrong key its own message. The id proves nothing by itself; the
    // signature checks below decide.
    if (!std::equal(key.keyId.begin(), key.keyId.end(), signatureLine->begin() + 2))
        return signatureFailure(kOtherKeyText);

    const std::uint8_t* signature = signatureLine->data() + 2 + key.keyId.size();
    bool matches = false;
    if (prehashed) {
        // An unkeyed 64-byte digest. The length is part of BLAKE2b's parameters, so a shorter one
        // would be a different hash and the signature would not match.
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
        crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const std::uint8_t*>(data.data()),
            data.size(), nullptr, 0);
        matches = verifyDetached(signature, digest.data(), digest.size(), key);
    } else {
        matches = verifyDetached(signature, reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), key);
    }
    if (!matches)
        return signatureFailure(kMismatchText);

    // The global signature binds the trusted comment to this signature.
    auto trustedComment = lines[2].substr(kTrustedPrefix.size());
    // The signed part is the bare 64-byte signature, without tag and key id, followed by the
    // comment without its prefix. For "Kavrel 0.3.0" that makes 64 + 12 = 76 bytes.
    std::vector<std::uint8_t> signedPart(signature, signature + crypto_sign_BYTES);
    signedPart.insert(signedPart.end(), trustedComment.begin(), trustedComment.end());
    if (!verifyDetached(globalSignature->data(), signedPart.data(), signedPart.size(), key))
        return signatureFailure(kTrustedCommentText);
    return std::string(trustedComment);
}

} // namespace kavrel::minisign
