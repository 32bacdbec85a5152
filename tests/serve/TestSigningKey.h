/*
 * Makes RSA or EC keys through OpenSSL and issues tokens that can be checked against the matching
 * public JWK. The constructor generates the pair, jwk() exports its public numbers, and sign()
 * encodes header and claims and has signature() sign the joined text. The algorithm passed to
 * sign() must suit the key: RS, PS and HS need an RSA key, ES an EC key.
 */
#pragma once

#include <nlohmann/json.hpp>

#include <memory>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rsa.h>
#include <stdexcept>
#include <string>

namespace pylo::serve::test {

// Bits gather at the low end of the buffer and leave six at a time. Older bits may shift out at
// the top, since the mask picks only pending ones. No "=" padding is added, as JWTs require.
inline std::string base64Url(const std::string& bytes)
{
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string text;
    unsigned buffer = 0;
    int bits = 0;
    for (const unsigned char byte : bytes) {
        buffer = (buffer << 8) | byte;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            text += kDigits[(buffer >> bits) & 0x3F];
        }
    }
    // Two or four bits can be left over; zeros fill them up on the right. The single byte 0xFF
    // gives digit 63, then 48, so the text is "_w".
    if (bits > 0) {
        text += kDigits[(buffer << (6 - bits)) & 0x3F];
    }
    return text;
}

// A key pair made for a test, its public half as a JWK, and JWTs signed with it.
class TestSigningKey
{
public:
    // "RSA", or an EC curve: "P-256", "P-384", "P-521".
    TestSigningKey(std::string kid, const std::string& type)
        : m_kid(std::move(kid))
        , m_type(type)
    {
        if (type == "RSA") {
            // The function is variadic and reads the RSA size as a size_t, so a plain int would be
            // the wrong type here.
            m_key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048)));
        } else {
            const char* group = type == "P-256" ? "P-256" : type == "P-384" ? "P-384" : "P-521";
            m_key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", group));
        }
        if (!m_key) {
            throw std::runtime_error("cannot make a test key");
        }
    }

    const std::string& kid() const { return m_kid; }

    nlohmann::json jwk() const
    {
        nlohmann::json key = { { "kid", m_kid }, { "use", "sig" } };
        if (m_type == "RSA") {
            key["kty"] = "RSA";
            // Size 0 asks for the shortest form, without leading zero bytes, as a JWK wants for
            // RSA numbers.
            key["n"] = base64Url(bignumParam(OSSL_PKEY_PARAM_RSA_N, 0));
            key["e"] = base64Url(bignumParam(OSSL_PKEY_PARAM_RSA_E, 0));
        } else {
            key["kty"] = "EC";
            key["crv"] = m_type;
            // EC coordinates keep the full width of the curve, so a value with leading zero bytes
            // is not shortened.
            key["x"] = base64Url(bignumParam(OSSL_PKEY_PARAM_EC_PUB_X, coordinateBytes()));
            key["y"] = base64Url(bignumParam(OSSL_PKEY_PARAM_EC_PUB_Y, coordinateBytes()));
        }
        return key;
    }

    // A JWT of `claims`, its header {"alg", "kid", "typ"} with `extraHeader` merged in.
    std::string sign(const std::string& algorithm, const nlohmann::json& claims,
                     const nlohmann::json& extraHeader = nlohmann::json::object()) const
    {
        nlohmann::json header = { { "alg", algorithm }, { "kid", m_kid }, { "typ", "JWT" } };
        // Keys in extraHeader replace those set above. An "alg" given there changes only what the
        // header claims; the signature is still made with `algorithm`.
        header.update(extraHeader);
        const std::string signedPart = base64Url(header.dump()) + "." + base64Url(claims.dump());
        return signedPart + "." + base64Url(signature(algorithm, signedPart));
    }

private:
    struct PkeyFree
    {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };

    // The field size of the curve in whole bytes: 521 bits round up to 66.
    int coordinateBytes() const { return m_type == "P-256" ? 32 : m_type == "P-384" ? 48 : 66; }

    std::string bignumParam(const char* name, int size) const
    {
        // Starting from null makes OpenSSL allocate the number, which must then be freed here.
        BIGNUM* number = nullptr;
        if (EVP_PKEY_get_bn_param(m_key.get(), name, &number) != 1) {
            throw std::runtime_error(std::string("cannot read ") + name);
        }
        // A positive size is a fixed width that BN_bn2binpad fills with zeros on the left.
        std::string bytes(static_cast<std::size_t>(size > 0 ? size : BN_num_bytes(number)), '\0');
        BN_bn2binpad(number, reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
        BN_free(number);
        return bytes;
    }

    std::string signature(const std::string& algorithm, const std::string& signedPart) const
    {
        // The digits name the digest: "RS256" and "ES256" both give "SHA256".
        const std::string digest = "SHA" + algorithm.substr(2);
        if (algorithm.starts_with("HS")) {
            // The public key's modulus as the shared secret: the confusion a verifier must not fall for.
            const std::string secret = bignumParam(OSSL_PKEY_PARAM_RSA_N, 0);
            // Large enough for every digest; HMAC reports the length used in size.
            unsigned char mac[EVP_MAX_MD_SIZE];
            unsigned int size = 0;
            HMAC(EVP_get_digestbyname(digest.c_str()), secret.data(), static_cast<int>(secret.size()),
                 reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size(), mac, &size);
            return std::string(reinterpret_cast<char*>(mac), size);
        }
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        // Belongs to the digest context and is freed with it, so it gets no free call of its own.
        EVP_PKEY_CTX* keyContext = nullptr;
        EVP_DigestSignInit_ex(context, &keyContext, digest.c_str(), nullptr, nullptr, m_key.get(), nullptr);
        // Without these settings an RSA key signs with PKCS #1 v1.5 padding. PS algorithms need
        // PSS with a salt as long as the digest.
        if (algorithm.starts_with("PS")) {
            EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PSS_PADDING);
            EVP_PKEY_CTX_set_rsa_pss_saltlen(keyContext, RSA_PSS_SALTLEN_DIGEST);
        }
        std::size_t size = 0;
        const auto* data = reinterpret_cast<const unsigned char*>(signedPart.data());
        // With a null buffer this only reports the largest possible size. The second call signs
        // and sets the real one, which can be smaller for ECDSA because DER lengths vary.
        EVP_DigestSign(context, nullptr, &size, data, signedPart.size());
        std::string signature(size, '\0');
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size, data, signedPart.size());
        signature.resize(size);
        EVP_MD_CTX_free(context);
        if (!algorithm.starts_with("ES")) {
            return signature;
        }
        // A JWS ECDSA signature is r and s side by side, not DER.
        const auto* der = reinterpret_cast<const unsigned char*>(signature.data());
        // Parsing moves the der pointer forward, not the signature buffer it points into.
        ECDSA_SIG* parsed = d2i_ECDSA_SIG(nullptr, &der, static_cast<long>(signature.size()));
        std::string raw(static_cast<std::size_t>(coordinateBytes()) * 2, '\0');
        auto* out = reinterpret_cast<unsigned char*>(raw.data());
        // Each half is padded to the coordinate width, so s starts at a fixed offset: byte 32 of
        // 64 for P-256.
        BN_bn2binpad(ECDSA_SIG_get0_r(parsed), out, coordinateBytes());
        BN_bn2binpad(ECDSA_SIG_get0_s(parsed), out + coordinateBytes(), coordinateBytes());
        ECDSA_SIG_free(parsed);
        return raw;
    }

    std::string m_kid;
    std::string m_type;
    std::unique_ptr<EVP_PKEY, PkeyFree> m_key;
};

} // namespace pylo::serve::test
