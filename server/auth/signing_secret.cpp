/*
 * Supplies the signing key and derives further keys from it. The environment variable comes first;
 * without it the key lives as hex text in a file of the data directory, made on first use.
 * Creating always ends in reading the file back, so an instance that lost the race to create it
 * still returns the key that was kept.
 */
#include "server/auth/signing_secret.h"

#include "server/common/crypto.h"
#include "server/common/data_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kavrel::server {

namespace {

constexpr const char* kSecretFileName = "token-secret";

// Reads errno, so it has to hold the failed call's value when this runs.
std::string systemError(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

std::string readSecretFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream)
        throw std::runtime_error("cannot read " + file.string());
    std::stringstream content;
    content << stream.rdbuf();
    auto text = content.str();
    // createSecretFile ends the text with a newline, which is not part of the hex.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    auto bytes = hexDecode(text);
    // The minimum applies to decoded bytes: 32 bytes are 64 hex digits.
    if (!bytes || bytes->size() < kMinimumSecretBytes)
        throw std::runtime_error(file.string() + " does not hold a key of at least 32 bytes in hex");
    return std::string(bytes->begin(), bytes->end());
}

// Writes the new key to a private temporary file and links it into place, so that a second
// instance starting at the same moment either wins the link or reads the finished file.
void createSecretFile(const std::filesystem::path& file) {
    const auto bytes = randomBytes(kMinimumSecretBytes);
    const auto text = hexEncode(bytes.data(), bytes.size()) + "\n";
    const auto temporary = file.string() + ".tmp." + std::to_string(::getpid());
    // O_EXCL refuses a file that already has this name, and the mode keeps the key private from
    // the moment the file exists.
    const int descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0)
        throw std::runtime_error(systemError("cannot create " + temporary));
    // A short write counts as a failure. The sync comes before the link, so the final name does
    // not appear before the content is on disk.
    const bool written = ::write(descriptor, text.data(), text.size()) == static_cast<ssize_t>(text.size())
        && ::fsync(descriptor) == 0;
    ::close(descriptor);
    if (!written) {
        ::unlink(temporary.c_str());
        throw std::runtime_error("cannot write " + temporary);
    }
    // Unlike a rename, link does not replace an existing file: it fails with EEXIST, and the key
    // already there stays.
    const int linked = ::link(temporary.c_str(), file.c_str());
    // Saved because unlink may change errno.
    const int linkError = errno;
    ::unlink(temporary.c_str());
    if (linked != 0 && linkError != EEXIST) {
        errno = linkError;
        throw std::runtime_error(systemError("cannot create " + file.string()));
    }
}

} // namespace

std::string loadSigningSecret(const std::filesystem::path& dataDir) {
    if (const char* fromEnvironment = std::getenv(kTokenSecretVariable)) {
        std::string secret(fromEnvironment);
        // The value is used as it stands, not decoded as hex: 64 hex digits make a 64-byte key
        // here, but a 32-byte one in the file. A variable that is set but too short throws instead
        // of falling back to the file.
        if (secret.size() < kMinimumSecretBytes)
            throw std::runtime_error(std::string(kTokenSecretVariable) + " must hold at least 32 bytes");
        return secret;
    }
    ensureDataDir(dataDir);
    const auto file = dataDir / kSecretFileName;
    if (!std::filesystem::exists(file))
        createSecretFile(file);
    restrictToOwner(file);
    return readSecretFile(file);
}

std::string deriveKey(const std::string& secret, std::string_view purpose) {
    // The result depends on the exact text, so changing the prefix or a purpose changes the key
    // and invalidates what was made with the old one.
    return hmacSha256(secret, "kavrel key for " + std::string(purpose));
}

} // namespace kavrel::server
