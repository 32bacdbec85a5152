/*
 * Hashes a file with OpenSSL's SHA-256 in pieces of 64 KiB, so a large file takes no more memory
 * than a small one, and writes the digest as hex.
 */
#include "FileDigest.h"

#include <array>
#include <fstream>
#include <memory>
#include <openssl/evp.h>

namespace pylo::serve {

std::string fileSha256(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return {};
    }
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
        return {};
    }
    std::array<char, 64 * 1024> buffer {};
    // The last read usually comes up short and ends the loop, yet its bytes belong to the file:
    // gcount() says how many to hash.
    while (file) {
        file.read(buffer.data(), buffer.size());
        if (file.gcount() > 0) {
            EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(file.gcount()));
        }
    }
    // Reaching the end sets eof and fail, not bad: bad means the reading broke off, and a digest
    // of half a file must not pass for the whole.
    if (file.bad()) {
        return {};
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest {};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) {
        return {};
    }
    static const char* const kHex = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xA5 becomes "a5".
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

} // namespace pylo::serve
