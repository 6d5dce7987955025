/*
 * Hashes and checks passwords, with both kinds of run drawing on the same limited set of slots. A
 * new hash uses the cost set at that moment, while a check takes its cost from the encoded hash.
 * For unknown accounts a check runs against a kept hash of a random secret, along the same path as
 * a real one.
 */
#include "server/common/password.h"

#include "server/common/crypto.h"

#include <sodium.h>

#include <atomic>
#include <semaphore>
#include <stdexcept>

namespace kavrel::server {

namespace {

// Each Argon2id run takes 64 MiB; a burst of sign-ins must not take the machine's memory.
std::counting_semaphore<>& hashingSlots() {
    // Four runs of 64 MiB come to 256 MiB at most; a fifth caller blocks until a slot is released.
    static std::counting_semaphore<> slots(4);
    return slots;
}

// Releasing in the destructor returns the slot also when hashPassword throws. A copy would release
// a slot it had not acquired.
class HashingSlot {
public:
    HashingSlot() { hashingSlots().acquire(); }
    ~HashingSlot() { hashingSlots().release(); }
    HashingSlot(const HashingSlot&) = delete;
    HashingSlot& operator=(const HashingSlot&) = delete;
};

std::atomic<PasswordCost> currentCost{PasswordCost::Interactive};

std::string randomPasswordHash() {
    // The 32 bytes become a 43-character password that is dropped once hashed.
    const auto secret = randomBytes(32);
    return hashPassword(base64UrlEncode(secret.data(), secret.size()));
}

// One dummy hash per cost, so that an unknown account costs what a known one of this process does.
const std::string& dummyHash() {
    // Each static is filled the first time its branch runs, so changing the cost selects the other
    // hash and leaves the first as it was.
    if (currentCost.load() == PasswordCost::LeastForTests) {
        static const std::string leastCostHash = randomPasswordHash();
        return leastCostHash;
    }
    static const std::string hash = randomPasswordHash();
    return hash;
}

} // namespace

std::string hashPassword(std::string_view password) {
    ensureSodium();
    char encoded[crypto_pwhash_STRBYTES];
    const bool leastCost = currentCost.load() == PasswordCost::LeastForTests;
    const auto opsLimit = leastCost ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    const auto memLimit = leastCost ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    HashingSlot slot;
    if (crypto_pwhash_str_alg(encoded, password.data(), password.size(), opsLimit, memLimit, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        throw std::runtime_error("password hashing ran out of memory");
    // The text is zero-terminated and carries the salt and the limits, so a check needs nothing
    // else stored.
    return encoded;
}

bool verifyPassword(const std::string& encodedHash, std::string_view password) {
    ensureSodium();
    HashingSlot slot;
    // A malformed hash or a lack of memory also gives false, just like a wrong password.
    return crypto_pwhash_str_verify(encodedHash.c_str(), password.data(), password.size()) == 0;
}

void prepareDummyPassword() {
    // Fills only the hash for the cost in force now, so a change of cost has to come before this
    // call.
    dummyHash();
}

void setPasswordCostForTests(PasswordCost cost) {
    currentCost = cost;
}

void verifyDummyPassword(std::string_view password) {
    // Obtained before verifyPassword takes a slot, because making the hash needs a slot of its
    // own.
    const auto& hash = dummyHash();
    verifyPassword(hash, password);
}

} // namespace kavrel::server
