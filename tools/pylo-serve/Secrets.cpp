/*
 * Hashes and checks passwords with Argon2id and makes random tokens and SHA-256 digests, all
 * through libsodium. The functions that hash or draw random bytes call initialise() first, so
 * callers need no set-up. Tokens and digests come out as hex text, two digits a byte.
 */
#include "Secrets.h"

#include <array>
#include <sodium.h>
#include <stdexcept>
#include <vector>

namespace pylo::serve {

namespace {

// libsodium's own "interactive" costs: about a tenth of a second and 64 MiB per check.
constexpr auto kOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr auto kMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;

void initialise()
{
    // Safe to call from several threads and more than once.
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium cannot be initialised");
    }
}

std::string hexOf(const unsigned char* bytes, std::size_t size)
{
    // sodium_bin2hex() also writes a closing zero: 32 bytes need 65 characters, and pop_back()
    // leaves 64.
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, size);
    hex.pop_back();
    return hex;
}

} // namespace

std::string hashPassword(const std::string& password)
{
    initialise();
    std::array<char, crypto_pwhash_STRBYTES> hash {};
    if (crypto_pwhash_str_alg(hash.data(), password.data(), password.size(), kOpsLimit, kMemLimit,
                              crypto_pwhash_ALG_ARGON2ID13)
        != 0) {
        throw std::runtime_error("not enough memory to hash the password");
    }
    return hash.data();
}

bool passwordMatches(const std::string& password, const std::string& hash)
{
    initialise();
    // The hash text carries its own salt and costs, so older hashes still match after the
    // constants above change.
    return hash.starts_with("$argon2id$")
        && crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

void spendPasswordCheck(const std::string& password)
{
    // Made once, at the first call, with the costs of a real hash. The result below is dropped;
    // only the time spent matters.
    static const std::string kStandIn = hashPassword(randomToken(16));
    passwordMatches(password, kStandIn);
}

void fillRandom(unsigned char* bytes, std::size_t size)
{
    initialise();
    randombytes_buf(bytes, size);
}

std::string randomToken(std::size_t bytes)
{
    std::vector<unsigned char> buffer(bytes);
    fillRandom(buffer.data(), buffer.size());
    return hexOf(buffer.data(), buffer.size());
}

std::string tokenDigest(const std::string& token)
{
    initialise();
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest {};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(token.data()), token.size());
    return hexOf(digest.data(), digest.size());
}

} // namespace pylo::serve
