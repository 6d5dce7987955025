#pragma once

// Password hashing with Argon2id (libsodium, interactive limits).

#include <string>
#include <string_view>

namespace kavrel::server {

// The encoded hash ("$argon2id$v=19$...") of a password. Throws std::runtime_error when the
// memory for hashing cannot be had.
std::string hashPassword(std::string_view password);

bool verifyPassword(const std::string& encodedHash, std::string_view password);

// Spends the time of one verification against a hash no password matches, so that a
// sign-in for an unknown account takes as long as one with a wrong password.
void verifyDummyPassword(std::string_view password);

// Computes the hash verifyDummyPassword compares against, so that the first unknown account
// costs no more than later ones. Called once at start.
void prepareDummyPassword();

enum class PasswordCost { Interactive, LeastForTests };

// The Argon2id cost of every hash this process computes from here on, new passwords and the dummy
// one alike; Interactive unless changed. Only test processes change it, before a service starts:
// kavrel-server never does. Verification reads each hash's own cost, so an account made at the
// least cost also signs in at it.
void setPasswordCostForTests(PasswordCost cost);

} // namespace kavrel::server
