/*
 * Checks signed JWT bearer tokens against the public keys of the issuers a site trusts. The
 * constructor turns each configured client into an entry of m_issuers, reading key set files
 * through parseKeySet() and keyOf(); a bad configuration throws TrustedClientError. check() then
 * works on that table and reports a refusal as a reason in its result: it splits and decodes the
 * token, picks algorithm, issuer and key, verifies the signature, and only then weighs dates,
 * audience and replay. The order matters, because nothing in the claims is proven before the
 * signature verifies, and recording the token's jti must come last.
 */
#include "JwtVerifier.h"

#include "KeySetCache.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <sstream>

namespace pylo::serve {

namespace {

using nlohmann::json;

// One row of the table that drives both key loading and verification: keyOf() finds a curve's
// coordinate size here, and check() compares a key's type and curve with the row of the token's
// alg.
struct Algorithm
{
    const char* name;
    const char* keyType; // "RSA" or "EC"
    const char* digest;
    // True for the RSA rows that need PSS padding set explicitly; the other RSA rows run with
    // OpenSSL's default, PKCS#1 v1.5.
    bool pss;
    const char* curve; // for EC: the JWK curve name
    int coordinateBytes; // for EC: the size of r and s in the signature
};

// The accepted algorithms; a name outside this table is refused. RSA rows carry an empty curve,
// which equals the empty curve of an RSA JsonWebKey, so check() can compare curves without asking
// for the key type. ES512 goes with P-521, whose 521 bits need 66 bytes (65 * 8 is only 520), not
// 64.
constexpr std::array kAlgorithms {
    Algorithm { "RS256", "RSA", "SHA256", false, "", 0 },
    Algorithm { "RS384", "RSA", "SHA384", false, "", 0 },
    Algorithm { "RS512", "RSA", "SHA512", false, "", 0 },
    Algorithm { "PS256", "RSA", "SHA256", true, "", 0 },
    Algorithm { "PS384", "RSA", "SHA384", true, "", 0 },
    Algorithm { "PS512", "RSA", "SHA512", true, "", 0 },
    Algorithm { "ES256", "EC", "SHA256", false, "P-256", 32 },
    Algorithm { "ES384", "EC", "SHA384", false, "P-384", 48 },
    Algorithm { "ES512", "EC", "SHA512", false, "P-521", 66 },
};

// An exact, case-sensitive match, so "rs256" finds nothing. The pointer leads into the constant
// table and stays valid for the whole run; null means not supported.
const Algorithm* algorithmNamed(const std::string& name)
{
    for (const auto& algorithm : kAlgorithms) {
        if (name == algorithm.name) {
            return &algorithm;
        }
    }
    return nullptr;
}

// This deleter and those below let unique_ptr own OpenSSL objects, so that they are freed on the
// early returns and throws as well.
struct PkeyFree
{
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BnFree
{
    void operator()(BIGNUM* number) const { BN_free(number); }
};
struct ParamBuildFree
{
    void operator()(OSSL_PARAM_BLD* build) const { OSSL_PARAM_BLD_free(build); }
};
struct ParamFree
{
    void operator()(OSSL_PARAM* params) const { OSSL_PARAM_free(params); }
};
struct PkeyContextFree
{
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct DigestContextFree
{
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
// Frees the r and s numbers too, once ECDSA_SIG_set0() has handed them to the signature.
struct EcdsaSigFree
{
    void operator()(ECDSA_SIG* signature) const { ECDSA_SIG_free(signature); }
};

// Maps a character to its 6-bit value, or -1. The "+" and "/" of plain base64 and the "=" padding
// give -1 as well, so padded text is refused.
int base64UrlValue(char c)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '-') {
        return 62;
    }
    if (c == '_') {
        return 63;
    }
    return -1;
}

// A missing member and one that is not a string both come back as "". Callers therefore treat an
// empty result as absent: a numeric kid is refused like no kid at all.
std::string memberText(const json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A text of the token shown in a reason: short, whatever the client sent.
std::string shown(const std::string& text)
{
    constexpr std::size_t kLongest = 120;
    return "\"" + (text.size() > kLongest ? text.substr(0, kLongest) + "…" : text) + "\"";
}

// Reads a JWK number: base64url of its big-endian bytes. "AQAB" decodes to 01 00 01, which is
// 65537. A missing member arrives as empty text, which decodes without error, so the empty result
// has to be tested for separately.
std::unique_ptr<BIGNUM, BnFree> bignumOf(const json& jwk, const char* member, const std::string& where)
{
    std::string bytes;
    if (!decodeBase64Url(memberText(jwk, member), bytes) || bytes.empty()) {
        throw TrustedClientError(where + ": \"" + member + "\" is not a base64url number");
    }
    std::unique_ptr<BIGNUM, BnFree> number(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()), nullptr));
    if (!number) {
        throw TrustedClientError(where + ": \"" + member + "\" cannot be read");
    }
    return number;
}

// Builds the public key from the values pushed to the builder. The builder keeps pointers to big
// numbers and strings, not copies, so the caller must keep them alive until this call has made the
// parameters.
std::unique_ptr<EVP_PKEY, PkeyFree> keyFromParams(const char* type, OSSL_PARAM_BLD* build, const std::string& where)
{
    const std::unique_ptr<OSSL_PARAM, ParamFree> params(OSSL_PARAM_BLD_to_param(build));
    const std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree> context(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr));
    // Stays null unless EVP_PKEY_fromdata() succeeds; the unique_ptr returned below then takes
    // ownership.
    EVP_PKEY* key = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1
        || EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        throw TrustedClientError(where + ": not a valid " + type + " public key");
    }
    return std::unique_ptr<EVP_PKEY, PkeyFree>(key);
}

} // namespace

// A parsed public key along with the facts check() compares before using it. It is handed out as a
// shared pointer to const, so copies of a key set share the same keys.
struct JsonWebKey
{
    std::string keyType; // "RSA" or "EC"
    std::string curve; // for EC
    // Empty when the JWK names none: an RSA key may then serve all six RSA algorithms. When set,
    // it ties the key to that one algorithm.
    std::string algorithm; // the JWK's own "alg", when it names one
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey;
};

namespace {

// Turns one JWK into a usable key or throws; `where` opens the error text so that the faulty key
// can be found. Only public members are read.
std::shared_ptr<const JsonWebKey> keyOf(const json& jwk, const std::string& where)
{
    auto key = std::make_shared<JsonWebKey>();
    key->keyType = memberText(jwk, "kty");
    key->algorithm = memberText(jwk, "alg");
    const std::unique_ptr<OSSL_PARAM_BLD, ParamBuildFree> build(OSSL_PARAM_BLD_new());
    if (key->keyType == "RSA") {
        // Both numbers must outlive the keyFromParams() call below, since the builder only points
        // to them.
        const auto modulus = bignumOf(jwk, "n", where);
        const auto exponent = bignumOf(jwk, "e", where);
        OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get());
        OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get());
        key->pkey = keyFromParams("RSA", build.get(), where);
        constexpr int kFewestBits = 2048;
        // Measured on the finished key, so leading zero bytes in "n" do not make a short modulus
        // count as longer.
        if (EVP_PKEY_get_bits(key->pkey.get()) < kFewestBits) {
            throw TrustedClientError(where + ": an RSA key of " + std::to_string(EVP_PKEY_get_bits(key->pkey.get()))
                                     + " bits is too weak; 2048 at least");
        }
    } else if (key->keyType == "EC") {
        key->curve = memberText(jwk, "crv");
        const auto algorithm = std::find_if(kAlgorithms.begin(), kAlgorithms.end(),
                                            [&](const Algorithm& a) { return key->curve == a.curve; });
        // The empty test is needed although the search came first: the RSA rows have an empty
        // curve, so a key without "crv" would match the first of them and go on with a coordinate
        // size of 0.
        if (key->curve.empty() || algorithm == kAlgorithms.end()) {
            throw TrustedClientError(where + ": the curve " + shown(key->curve) + " is none of P-256, P-384 and P-521");
        }
        // OpenSSL's names for the groups. The last case can only be P-521, as the check above let
        // just three curves through.
        const char* group = key->curve == "P-256" ? "prime256v1" : key->curve == "P-384" ? "secp384r1" : "secp521r1";
        std::string x;
        std::string y;
        const auto size = static_cast<std::size_t>(algorithm->coordinateBytes);
        // The size must be exact, because the point below is joined without separators: a
        // coordinate with its leading zero byte dropped would shift the boundary between x and y.
        if (!decodeBase64Url(memberText(jwk, "x"), x) || !decodeBase64Url(memberText(jwk, "y"), y) || x.size() != size
            || y.size() != size) {
            throw TrustedClientError(where + ": \"x\" and \"y\" must be base64url coordinates of "
                                     + std::to_string(size) + " bytes");
        }
        // The byte 04 marks a point given by both coordinates. For P-256 this makes 1 + 32 + 32 =
        // 65 bytes, for P-521 133. The string must live until keyFromParams() is done with the
        // builder.
        const std::string point = std::string(1, '\x04') + x + y; // uncompressed
        OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, 0);
        OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
        key->pkey = keyFromParams("EC", build.get(), where);
    } else {
        throw TrustedClientError(where + ": the key type " + shown(key->keyType) + " is neither RSA nor EC");
    }
    return key;
}

} // namespace

// Reads a whole key set or throws: one malformed signing key rejects the set instead of being
// skipped. On success the set holds at least one key, and each kid once.
KeySet parseKeySet(const std::string& text, const std::string& where)
{
    json set;
    try {
        set = json::parse(text);
    } catch (const json::exception&) {
        throw TrustedClientError("the key set " + where + " is not valid JSON");
    }
    // contains() must come before the [] access, which would otherwise add a null "keys" member to
    // the object.
    if (!set.is_object() || !set.contains("keys") || !set["keys"].is_array()) {
        throw TrustedClientError("the key set " + where + " must be an object with a \"keys\" array");
    }
    KeySet keys;
    for (const json& jwk : set["keys"]) {
        if (!jwk.is_object()) {
            throw TrustedClientError("the key set " + where + " holds a key that is not an object");
        }
        // The kid is demanded before "use" is looked at, so even an encryption key without one
        // rejects the set.
        const std::string kid = memberText(jwk, "kid");
        if (kid.empty()) {
            throw TrustedClientError("a key in " + where + " has no \"kid\": tokens choose their key by it");
        }
        // Keys not meant for signatures are left out.
        if (const std::string use = memberText(jwk, "use"); !use.empty() && use != "sig") {
            // Skipped before keyOf() runs, so an encryption key of an unsupported type does no
            // harm, and its kid may repeat that of a signing key.
            continue;
        }
        // emplace() keeps the first key when the kid is taken; throwing here avoids a set whose
        // meaning depends on the order of its keys.
        if (!keys.emplace(kid, keyOf(jwk, "key " + shown(kid) + " in " + where)).second) {
            throw TrustedClientError("the kid " + shown(kid) + " is in " + where + " twice");
        }
    }
    if (keys.empty()) {
        throw TrustedClientError("the key set " + where + " holds no signing key");
    }
    return keys;
}

namespace {

// The key set file of one trusted client, by kid.
KeySet readKeySet(const TrustedClient& client)
{
    std::ifstream file(client.jwksPath, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // Catches a file that could not be opened. An empty file gets past this and is refused by
    // parseKeySet() as invalid JSON.
    if (!file) {
        throw TrustedClientError("cannot read the key set " + client.jwksPath + " of " + client.issuer);
    }
    return parseKeySet(text.str(), client.jwksPath + " of " + client.issuer);
}

// A JWS ECDSA signature is r and s side by side; OpenSSL verifies their DER form.
bool derSignatureOf(const std::string& raw, int coordinateBytes, std::string& der)
{
    // Both halves have a fixed width, so the length alone tells where s begins: for ES256, 64
    // bytes with r in 0 to 31 and s in 32 to 63. This check also keeps the reads below within the
    // string.
    if (raw.size() != static_cast<std::size_t>(coordinateBytes) * 2) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
    const std::unique_ptr<ECDSA_SIG, EcdsaSigFree> signature(ECDSA_SIG_new());
    BIGNUM* r = BN_bin2bn(bytes, coordinateBytes, nullptr);
    BIGNUM* s = BN_bin2bn(bytes + coordinateBytes, coordinateBytes, nullptr);
    // ECDSA_SIG_set0() takes ownership of r and s only when it succeeds. Up to then they must be
    // freed by hand, and afterwards they must not be; BN_free() accepts null.
    if (!signature || !r || !s || ECDSA_SIG_set0(signature.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return false;
    }
    // The first call only measures. DER drops leading zero bytes and adds one where the top bit is
    // set, so the size varies from signature to signature.
    const int size = i2d_ECDSA_SIG(signature.get(), nullptr);
    if (size <= 0) {
        return false;
    }
    der.resize(static_cast<std::size_t>(size));
    // i2d_ECDSA_SIG() moves the pointer it is given past what it wrote, hence a separate variable
    // rather than the string's own pointer.
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    return i2d_ECDSA_SIG(signature.get(), &out) == size;
}

// Tells whether the signature over `signedPart` is good. A failure in OpenSSL and a malformed
// signature give false just like a mismatch, so an error cannot pass for success.
bool signatureVerifies(const Algorithm& algorithm, EVP_PKEY* key, const std::string& signedPart,
                       const std::string& signature)
{
    std::string der;
    // Points to the bytes OpenSSL is to check: the signature as sent for RSA, or its DER form for
    // EC. `der` is declared outside the branch so that it is still alive at the final call.
    const std::string* checked = &signature;
    if (std::string_view(algorithm.keyType) == "EC") {
        if (!derSignatureOf(signature, algorithm.coordinateBytes, der)) {
            return false;
        }
        checked = &der;
    }
    const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    // Belongs to the digest context and is freed with it, so it gets no owner of its own.
    EVP_PKEY_CTX* keyContext = nullptr;
    if (!context
        || EVP_DigestVerifyInit_ex(context.get(), &keyContext, algorithm.digest, nullptr, nullptr, key, nullptr) != 1) {
        return false;
    }
    if (algorithm.pss
        && (EVP_PKEY_CTX_set_rsa_padding(keyContext, RSA_PKCS1_PSS_PADDING) != 1
            || EVP_PKEY_CTX_set_rsa_pss_saltlen(keyContext, RSA_PSS_SALTLEN_DIGEST) != 1)) {
        return false;
    }
    // Compared with 1 because OpenSSL returns 0 for a mismatch and may return a negative number
    // for an error, which would count as true.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(checked->data()), checked->size(),
                            reinterpret_cast<const unsigned char*>(signedPart.data()), signedPart.size())
        == 1;
}

// A NumericDate claim: seconds since 1970, a number. Kept in seconds, not as a clock time: a
// clock time counts nanoseconds and would overflow past the year 2262.
enum class DateClaim
{
    Missing,
    Invalid,
    Given
};

// Writes `seconds` only when it returns Given. Missing and Invalid are kept apart for nbf, which
// may be absent but not malformed; exp and iat must be Given.
DateClaim dateClaim(const json& claims, const char* name, std::int64_t& seconds)
{
    const auto found = claims.find(name);
    if (found == claims.end()) {
        return DateClaim::Missing;
    }
    if (!found->is_number()) {
        return DateClaim::Invalid;
    }
    const double value = found->get<double>();
    constexpr double kFarFuture = 32503680000.0; // the year 3000: later dates are no dates
    // The range is tested before the cast, since converting a double that does not fit an integer
    // is undefined. It also keeps later sums and differences of dates far from overflowing.
    if (!(value >= 0 && value < kFarFuture)) {
        return DateClaim::Invalid;
    }
    // Fractions are cut off: 1700000000.9 becomes 1700000000.
    seconds = static_cast<std::int64_t>(value);
    return DateClaim::Given;
}

// The "aud" claim may be one string or an array, of which one exact match is enough. Array items
// that are not strings are passed over, and a token without "aud" is meant for nobody.
bool audienceNames(const json& claims, const std::string& audience)
{
    const auto found = claims.find("aud");
    if (found == claims.end()) {
        return false;
    }
    if (found->is_string()) {
        return found->get<std::string>() == audience;
    }
    if (found->is_array()) {
        return std::any_of(found->begin(), found->end(),
                           [&](const json& item) { return item.is_string() && item.get<std::string>() == audience; });
    }
    return false;
}

std::string secondsText(std::int64_t seconds)
{
    return std::to_string(seconds) + " s";
}

} // namespace

// Decodes strictly, without padding or whitespace. `bytes` is cleared first, so it must not be the
// same string as `text`, and after a failure it may hold a partial result. Empty text gives empty
// bytes and true.
bool decodeBase64Url(const std::string& text, std::string& bytes)
{
    bytes.clear();
    // A single character left over carries 6 bits, too few for a byte, so no encoder produces such
    // a length.
    if (text.size() % 4 == 1) {
        return false;
    }
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : text) {
        const int value = base64UrlValue(c);
        if (value < 0) {
            return false;
        }
        // Old bits fall off the top of the unsigned value, which is harmless as at most 12 low
        // bits are still needed. For "QQ" (16, 16) the buffer is 1040 with 12 bits: 1040 >> 4
        // gives 65, "A", and the 4 bits left are zero. "QR" gives 1041, leaves a 1 and is refused.
        buffer = (buffer << 6) | static_cast<unsigned>(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((buffer >> bits) & 0xFF);
        }
    }
    // The bits left over must be zero, or the text has more than one spelling.
    return (buffer & ((1u << bits) - 1)) == 0;
}

// Checks the whole configuration up front and throws at the first problem, so no verifier exists
// with only some of its clients. A client may have a key set file, key set URLs or both.
JwtVerifier::JwtVerifier(const std::vector<TrustedClient>& clients, std::chrono::seconds clockSkew,
                         std::shared_ptr<TokenReplayGuard> replayGuard, std::shared_ptr<KeySetCache> keySets,
                         std::chrono::seconds maxLifetime)
    : m_clockSkew(clockSkew)
    , m_maxLifetime(maxLifetime)
    , m_replayGuard(std::move(replayGuard))
    , m_keySets(std::move(keySets))
{
    for (const auto& client : clients) {
        if (client.issuer.empty()) {
            throw TrustedClientError("a trusted client needs its issuer");
        }
        if (client.jwksPath.empty() && client.keySetUrls.empty()) {
            throw TrustedClientError("the trusted client " + client.issuer + " needs a key set file or key set URLs");
        }
        Issuer issuer;
        if (!client.jwksPath.empty()) {
            issuer.keys = readKeySet(client);
        }
        for (const auto& url : client.keySetUrls) {
            if (const std::string refusal = KeySetCache::refusalOfUrl(url); !refusal.empty()) {
                throw TrustedClientError(refusal + " (of " + client.issuer + ")");
            }
            // check() uses m_keySets without a null test and relies on this: an issuer with listed
            // URLs implies a cache.
            if (!m_keySets) {
                throw TrustedClientError("key set URLs of " + client.issuer + " need a key set cache");
            }
        }
        issuer.keySetUrls = client.keySetUrls;
        if (!m_issuers.emplace(client.issuer, std::move(issuer)).second) {
            throw TrustedClientError("the issuer " + client.issuer + " is trusted twice; put its keys in one set");
        }
    }
}

JwtVerifier::~JwtVerifier() = default;

// Makes a verifier that differs only in its replay guard. It is built with no clients, so no key
// file is read again, and then takes over the issuer table, whose keys are shared, not duplicated.
// This object stays as it was.
std::shared_ptr<const JwtVerifier> JwtVerifier::withReplayGuard(std::shared_ptr<TokenReplayGuard> replayGuard) const
{
    auto copy = std::make_shared<JwtVerifier>(std::vector<TrustedClient> {}, m_clockSkew, std::move(replayGuard),
                                              m_keySets, m_maxLifetime);
    copy->m_issuers = m_issuers;
    return copy;
}

// Returns at the first failed test with the reason. `accepted` is set only at the very end, and a
// caller must look at it before using the issuer, which is filled in earlier from unproven claims.
JwtCheck JwtVerifier::check(const std::string& token, const std::string& audience,
                            std::chrono::system_clock::time_point now) const
{
    JwtCheck result;
    // Returns a copy of the result, so whatever was set before the refusal, such as the issuer or
    // retryLater, goes along with the reason.
    const auto refuse = [&](std::string reason) {
        result.reason = std::move(reason);
        return result;
    };
    const auto firstDot = token.find('.');
    const auto secondDot = firstDot == std::string::npos ? firstDot : token.find('.', firstDot + 1);
    // Exactly two dots are allowed; the five parts of an encrypted JWT are refused here.
    if (secondDot == std::string::npos || token.find('.', secondDot + 1) != std::string::npos) {
        return refuse("the bearer token is not a signed JWT (three base64url parts)");
    }
    std::string headerText;
    std::string claimsText;
    std::string signature;
    if (!decodeBase64Url(token.substr(0, firstDot), headerText)
        || !decodeBase64Url(token.substr(firstDot + 1, secondDot - firstDot - 1), claimsText)
        || !decodeBase64Url(token.substr(secondDot + 1), signature)) {
        return refuse("the bearer token is not a signed JWT (a part is not base64url)");
    }
    // With exceptions turned off, bad JSON gives a discarded value, which is not an object and so
    // fails the next test.
    const json header = json::parse(headerText, nullptr, false);
    const json claims = json::parse(claimsText, nullptr, false);
    if (!header.is_object() || !claims.is_object()) {
        return refuse("the JWT header or claims are not a JSON object");
    }

    const std::string algorithmName = memberText(header, "alg");
    // "none" and the HS family are missing from kAlgorithms and would fail there too; testing them
    // first gives a clearer reason.
    if (algorithmName.empty() || algorithmName == "none") {
        return refuse("the JWT is not signed (alg " + shown(algorithmName) + ")");
    }
    if (algorithmName.starts_with("HS")) {
        return refuse("the JWT is signed with the shared-secret algorithm " + shown(algorithmName)
                      + "; only public-key signatures are accepted");
    }
    const Algorithm* algorithm = algorithmNamed(algorithmName);
    if (algorithm == nullptr) {
        return refuse("the JWT algorithm " + shown(algorithmName)
                      + " is none of RS256/384/512, PS256/384/512 and "
                        "ES256/384/512");
    }
    if (header.contains("crit")) {
        return refuse("the JWT header names critical extensions (crit), which this service does not know");
    }

    // Still only what the token says of itself. It serves to choose the keys, and the signature
    // check below proves it.
    result.issuer = memberText(claims, "iss");
    const auto issuer = m_issuers.find(result.issuer);
    if (issuer == m_issuers.end()) {
        return refuse("the issuer " + shown(result.issuer) + " is not a trusted client");
    }
    const std::string kid = memberText(header, "kid");
    if (kid.empty()) {
        return refuse("the JWT header has no kid to choose the key of " + shown(result.issuer) + " by");
    }
    std::shared_ptr<const JsonWebKey> key;
    // The header alone decides where the key comes from. A token with a jku is never checked
    // against the issuer's file keys, even if its kid is among them.
    if (header.contains("jku")) {
        // A key set URL is used only when the site listed it for the issuer: else anyone could name their own keys.
        const std::string jku = memberText(header, "jku");
        const auto& listed = issuer->second.keySetUrls;
        if (std::find(listed.begin(), listed.end(), jku) == listed.end()) {
            return refuse("the jku " + shown(jku) + " is not a key set URL listed for " + shown(result.issuer));
        }
        std::string problem;
        // m_keySets is set here: the jku was found in a list that the constructor accepts only
        // together with a cache.
        key = m_keySets->key(jku, kid, problem);
        if (!key) {
            return refuse(problem);
        }
    } else {
        const auto found = issuer->second.keys.find(kid);
        if (found == issuer->second.keys.end()) {
            return refuse(
                "the kid " + shown(kid) + " is not in the key set of " + shown(result.issuer)
                + (issuer->second.keys.empty() ? " (its keys are at key set URLs: the JWT must name one in jku)" : ""));
        }
        key = found->second;
    }
    // Ties the token's alg to the key, so the sender cannot pick how a key is used: an ES256 token
    // needs a P-256 key, and a key marked RS256 does not serve PS256.
    if (key->keyType != algorithm->keyType || key->curve != algorithm->curve
        || (!key->algorithm.empty() && key->algorithm != algorithmName)) {
        return refuse("the key " + shown(kid) + " of " + shown(result.issuer) + " is not one for "
                      + shown(algorithmName));
    }
    // The signature covers the encoded text up to the second dot exactly as received; encoding the
    // parsed JSON again could change bytes and fail.
    if (!signatureVerifies(*algorithm, key->pkey.get(), token.substr(0, secondDot), signature)) {
        return refuse("the JWT signature does not verify with the key " + shown(kid) + " of " + shown(result.issuer));
    }

    std::int64_t expires = 0;
    std::int64_t issued = 0;
    std::int64_t notBefore = 0;
    if (dateClaim(claims, "exp", expires) != DateClaim::Given) {
        return refuse("the JWT has no exp (a number of seconds before the year 3000)");
    }
    if (dateClaim(claims, "iat", issued) != DateClaim::Given) {
        return refuse("the JWT has no iat (a number of seconds before the year 3000)");
    }
    const DateClaim hasNotBefore = dateClaim(claims, "nbf", notBefore);
    if (hasNotBefore == DateClaim::Invalid) {
        return refuse("the JWT's nbf is not a number of seconds before the year 3000");
    }
    const std::int64_t nowSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    const std::int64_t skew = m_clockSkew.count();
    // The skew is allowed for clocks that disagree, and the limit itself still passes. With exp
    // 1000 and a skew of 60, second 1060 is accepted, while 1061 is refused as expired 61 s ago.
    if (nowSeconds > expires + skew) {
        return refuse("the JWT expired " + secondsText(nowSeconds - expires) + " ago");
    }
    if (issued > nowSeconds + skew) {
        return refuse("the JWT is issued " + secondsText(issued - nowSeconds) + " in the future");
    }
    if (hasNotBefore == DateClaim::Given && notBefore > nowSeconds + skew) {
        return refuse("the JWT is not valid before " + secondsText(notBefore - nowSeconds) + " from now (nbf)");
    }
    // A long-lived token is a stolen token's long life, and its jti would be kept as long.
    if (expires - issued > m_maxLifetime.count()) {
        return refuse("the JWT is valid for " + secondsText(expires - issued) + " (exp - iat), longer than the "
                      + secondsText(m_maxLifetime.count()) + " this service accepts");
    }
    if (!audienceNames(claims, audience)) {
        const auto aud = claims.find("aud");
        // An audience that is not a string, such as an array, is shown as its JSON text, cut to
        // length by shown().
        return refuse("the JWT is meant for "
                      + (aud == claims.end()    ? std::string("no audience")
                             : aud->is_string() ? shown(aud->get<std::string>())
                                                : shown(aud->dump()))
                      + ", not for " + shown(audience));
    }
    const std::string jti = memberText(claims, "jti");
    if (jti.empty()) {
        return refuse("the JWT has no jti");
    }
    // Converting to a clock time cannot overflow here with ordinary settings: iat is at most now
    // plus the skew and exp at most iat plus the maximum lifetime, so a far exp was refused above.
    const std::chrono::system_clock::time_point forgetAfter { std::chrono::seconds(expires + skew) };
    // Comes last because it spends the jti: a token refused for its dates or audience leaves no
    // record, and unsigned ones cannot fill the guard. The issuer is part of the entry, as two
    // issuers may use the same jti. A verifier must have a guard by the time it gets here.
    switch (m_replayGuard->record(result.issuer, jti, forgetAfter, now)) {
    case TokenReplayGuard::Outcome::FirstUse:
        break;
    case TokenReplayGuard::Outcome::Replayed:
        return refuse("the JWT " + shown(jti) + " of " + shown(result.issuer) + " was used before (a replay)");
    case TokenReplayGuard::Outcome::Full:
        return refuse("too many tokens are live at once to record another; try again later");
    case TokenReplayGuard::Outcome::Unavailable:
        // Without the record a replay would go unnoticed, so the token is refused; retryLater
        // tells the caller that the token itself was not at fault.
        result.retryLater = true;
        return refuse("the record of used tokens cannot be reached, so a replay could not be told ("
                      + m_replayGuard->lastError() + "); try again later");
    }
    result.accepted = true;
    return result;
}

} // namespace pylo::serve
