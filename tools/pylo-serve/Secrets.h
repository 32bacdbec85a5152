#pragma once

#include <cstddef>
#include <string>

namespace pylo::serve {

// Passwords and session secrets, through libsodium: nothing here is hand-made cryptography.

// An Argon2id hash of the password, with its salt and costs, in the standard "$argon2id$..." form.
// Throws std::runtime_error when memory for it cannot be had.
std::string hashPassword(const std::string& password);
// Whether the password is the one of the hash; false for a text that is no such hash.
bool passwordMatches(const std::string& password, const std::string& hash);
// Checks a made-up password against a hash of its own, taking as long as a real check: a name
// that is not an account answers no sooner than a wrong password does.
void spendPasswordCheck(const std::string& password);

// Fills `size` bytes from the system's generator (libsodium's randombytes_buf).
void fillRandom(unsigned char* bytes, std::size_t size);
// `bytes` random bytes from the system's generator, as lower-case hex.
std::string randomToken(std::size_t bytes = 32);
// The SHA-256 of a token, as lower-case hex: what the store keeps of a session's id.
std::string tokenDigest(const std::string& token);

} // namespace pylo::serve
