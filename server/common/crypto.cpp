/*
 * Turns libsodium's calls on caller-supplied buffers into functions that return owned strings and
 * vectors. The encoders size their buffer for the terminating zero the library writes and then cut
 * it off, while the decoders report bad text as an empty optional instead of throwing. Drawing
 * random data and computing an HMAC go through ensureSodium first; encoding, decoding and plain
 * SHA-256 call the library directly.
 */
#include "server/common/crypto.h"

#include <sodium.h>

#include <stdexcept>

namespace kavrel::server {

void ensureSodium() {
    // The initialiser of a local static runs once even when several threads arrive together.
    // sodium_init gives 0 on the first start and 1 when already started, so only a negative result
    // is a failure, and that result is kept for later calls.
    static const bool started = [] { return sodium_init() >= 0; }();
    if (!started)
        throw std::runtime_error("libsodium could not be initialised");
}

std::vector<unsigned char> randomBytes(std::size_t count) {
    ensureSodium();
    std::vector<unsigned char> bytes(count);
    randombytes_buf(bytes.data(), bytes.size());
    return bytes;
}

std::string base64UrlEncode(const unsigned char* data, std::size_t size) {
    const auto variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
    // The length counts the terminating zero: one input byte needs 3, and the resize below leaves
    // the 2 characters.
    std::string text(sodium_base64_encoded_len(size, variant), '\0');
    sodium_bin2base64(text.data(), text.size(), data, size, variant);
    text.resize(std::char_traits<char>::length(text.c_str()));
    return text;
}

std::string base64UrlEncode(std::string_view bytes) {
    return base64UrlEncode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::optional<std::string> base64UrlDecode(std::string_view text) {
    // Four characters carry three bytes, so 2 characters get 2 * 3 / 4 + 1 = 2 bytes of room for
    // their single byte. The extra one keeps the buffer non-empty for empty text, which decodes to
    // an empty string.
    std::string bytes(text.size() * 3 / 4 + 1, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    const int status = sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(),
        text.data(), text.size(), nullptr, &length, &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    // Given an end pointer, the library stops at a foreign character and may still return 0:
    // "YWJj=" yields "abc" with end at the "=". Only the second test refuses such text.
    if (status != 0 || end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return hexEncode(digest, sizeof digest);
}

std::string hmacSha256(std::string_view key, std::string_view message) {
    ensureSodium();
    // The multi-part interface is used because it takes the key's length; the one-call form
    // expects a key of exactly 32 bytes.
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()), key.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    std::string mac(crypto_auth_hmacsha256_BYTES, '\0');
    crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char*>(mac.data()));
    // The state is derived from the key, and unlike a plain memset this wipe is not optimised
    // away.
    sodium_memzero(&state, sizeof state);
    return mac;
}

std::string hexEncode(const unsigned char* data, std::size_t size) {
    // sodium_bin2hex aborts the process when there is no room for the terminating zero, hence the
    // extra byte that the resize removes.
    std::string text(size * 2 + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), data, size);
    text.resize(size * 2);
    return text;
}

std::optional<std::vector<unsigned char>> hexDecode(std::string_view text) {
    std::vector<unsigned char> bytes(text.size() / 2 + 1);
    std::size_t length = 0;
    const char* end = nullptr;
    // An odd digit count makes the call itself fail, but "00zz" returns 0 after one byte, so the
    // end must be compared as well.
    if (sodium_hex2bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end) != 0
        || end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

std::string randomText(std::size_t length, std::string_view alphabet) {
    ensureSodium();
    if (alphabet.empty() || alphabet.size() > 256)
        throw std::invalid_argument("randomText: alphabet must hold 1 to 256 characters");
    std::string text;
    text.reserve(length);
    // randombytes_uniform avoids the bias of a plain remainder: with 62 characters, a random byte
    // modulo 62 would favour the first 8, as 256 = 4 * 62 + 8. A character listed twice in the
    // alphabet is drawn twice as often.
    for (std::size_t index = 0; index < length; ++index)
        text.push_back(alphabet[randombytes_uniform(static_cast<std::uint32_t>(alphabet.size()))]);
    return text;
}

} // namespace kavrel::server
