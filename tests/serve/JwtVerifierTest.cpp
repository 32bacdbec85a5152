// The checks of a CDS client's signed token, one table of tokens for each rule,
// against keys made for the test.
#include "JwtVerifier.h"

#include "FileContent.h"
#include "TempDirectory.h"
#include "TestSigningKey.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace pylo::serve::test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using Clock = std::chrono::system_clock;

// Signs tokens with keys generated in the process, hands them to a verifier and compares its
// verdict and its reason with what each rule demands. The fixture writes the public halves to a
// key set file, builds the verifier over it and supplies one sound set of claims, which the tests
// then spoil in one place at a time. Time is a value passed into the check, so the borders of the
// clock skew are hit to the second without waiting. The verifier remembers used tokens, so a test
// either varies the jti or starts with a fresh verifier. The last two tests exercise the replay
// record and the loading of key sets by themselves.
constexpr const char* kIssuer = "https://ehr.example.org";
constexpr const char* kOtherIssuer = "https://lab.example.org";
constexpr const char* kAudience = "https://cds.example.org/pylo/cds-services/pylo-order-sign";

// The key is generated on first use and then shared by the tests of the process, because making an
// RSA key is slow.
const TestSigningKey& rsaKey()
{
    static const TestSigningKey key("rsa-1", "RSA");
    return key;
}

// An RSA key whose set names the one algorithm it is for.
const TestSigningKey& ps256OnlyKey()
{
    static const TestSigningKey key("rsa-ps256", "RSA");
    return key;
}

// The restriction is added to the published key and not to the signer, so the tests can still sign
// with RS256 under this key and expect the verifier to refuse it.
json ps256OnlyJwk()
{
    json jwk = ps256OnlyKey().jwk();
    jwk["alg"] = "PS256";
    return jwk;
}

// A name other than P-256 and P-384 yields the P-521 key, so the curve must be spelt exactly.
const TestSigningKey& ecKey(const std::string& curve)
{
    static const TestSigningKey p256("ec-256", "P-256");
    static const TestSigningKey p384("ec-384", "P-384");
    static const TestSigningKey p521("ec-521", "P-521");
    return curve == "P-256" ? p256 : curve == "P-384" ? p384 : p521;
}

// The temporary stream is flushed and closed at the end of the statement, so the text is on disk
// before a verifier opens the path.
void writeText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Holds one verifier, its key set file and a clock that stands still. GoogleTest builds a new
// fixture for each test, so tokens used in one test are unknown in the next.
class JwtVerifierTest : public ::testing::Test
{
protected:
    JwtVerifierTest()
    {
        const json keys
            = { rsaKey().jwk(), ecKey("P-256").jwk(), ecKey("P-384").jwk(), ecKey("P-521").jwk(), ps256OnlyJwk() };
        // The name and the array form one pair inside the outer braces, which the JSON library
        // turns into an object with the member "keys".
        writeText(m_directory.file("ehr.jwks"), json { { "keys", keys } }.dump());
        startAfresh();
    }

    // A verifier that has seen no token yet.
    void startAfresh()
    {
        // Two issuers with the same keys, so that their tokens differ by the issuer only.
        m_verifier = std::make_unique<JwtVerifier>(
            std::vector<TrustedClient> { { kIssuer, m_directory.file("ehr.jwks"), {} },
                                         { kOtherIssuer, m_directory.file("ehr.jwks"), {} } },
            std::chrono::seconds(30), std::make_shared<MemoryTokenReplayGuard>());
    }

    // The baseline that must pass: issued now and expiring 300 s later, well inside the longest
    // lifetime of 3600 s. Tests change a single claim of it, so a refusal can be put down to that
    // claim.
    json claims(const std::string& jti)
    {
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(m_now.time_since_epoch()).count();
        return { { "iss", kIssuer }, { "aud", kAudience }, { "exp", now + 300 },
                 { "iat", now },     { "jti", jti },       { "sub", "client-1" } };
    }

    JwtCheck check(const std::string& token) { return m_verifier->check(token, kAudience, m_now); }

    // Declared before the verifier and so destroyed after it: the key set file exists for as long
    // as the verifier does.
    pylo::test::TempDirectory m_directory;
    std::unique_ptr<JwtVerifier> m_verifier;
    // Read once, so that a slow run cannot move a token across a border. Token times are whole
    // seconds; without the rounding down, a clock at 1000.7 against claims built from 1000 would
    // put a fraction into differences such as the 31 s named in the refusals.
    Clock::time_point m_now = std::chrono::floor<std::chrono::seconds>(Clock::now());
};

TEST_F(JwtVerifierTest, EveryPublicKeyAlgorithmIsAccepted)
{
    // The RSA key serves six algorithms because its published form is not tied to one, whereas
    // each ES algorithm is paired with the curve it requires: ES512 goes with P-521, not with a
    // curve of 512 bits.
    const struct
    {
        const char* algorithm;
        const TestSigningKey& key;
    } cases[] = {
        { "RS256", rsaKey() },       { "RS384", rsaKey() },       { "RS512", rsaKey() },
        { "PS256", rsaKey() },       { "PS384", rsaKey() },       { "PS512", rsaKey() },
        { "ES256", ecKey("P-256") }, { "ES384", ecKey("P-384") }, { "ES512", ecKey("P-521") },
    };
    int serial = 0;
    for (const auto& example : cases) {
        // One verifier sees all nine tokens, so each needs its own jti; with a shared one, the
        // second would be refused as a replay.
        const JwtCheck result = check(example.key.sign(example.algorithm, claims("jti-" + std::to_string(++serial))));
        EXPECT_TRUE(result.accepted) << example.algorithm << ": " << result.reason;
        EXPECT_EQ(result.issuer, kIssuer);
    }
}

TEST_F(JwtVerifierTest, TokensThatAreNotSoundAreRefusedWithTheReason)
{
    const TestSigningKey stranger(rsaKey().kid(), "RSA"); // the same kid, another key
    // Returns a fresh copy with one claim replaced or added. The jti stays "j1" throughout, which
    // works only because the loop below renews the verifier before each case.
    const auto withClaim = [&](const char* name, json value) {
        json changed = claims("j1");
        changed[name] = std::move(value);
        return changed;
    };
    const auto without = [&](const char* name) {
        json changed = claims("j1");
        changed.erase(name);
        return changed;
    };
    // The cases around this instant stand on both sides of the 30 s skew: an exp of now - 20 still
    // passes and now - 31 is refused as "expired 31 s ago". The same holds for iat and nbf on the
    // future side, with now + 20 and now + 31.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(m_now.time_since_epoch()).count();
    const std::string sound = rsaKey().sign("RS256", claims("j1"));
    // The first dot ends the header and the last one begins the signature. Joining those outer
    // parts to a new middle gives a token whose signature was made over other claims.
    const auto dot = sound.find('.');
    // Header values given to sign replace the usual ones, so a token can name an algorithm it was
    // not made with. The time 9300000000 s is 9.3e18 ns, beyond the 9.22e18 a signed 64-bit count
    // holds; those rows must still be refused for the right reason. For lifetimes, 3600 s is
    // accepted, and ten years are 10 * 365 * 86400 = 315360000 s, the figure the refusal must
    // show.
    const struct
    {
        std::string name;
        std::string token;
        std::string reason; // empty: accepted
    } cases[] = {
        { "not a JWT", "s3cret-static-token", "not a signed JWT" },
        { "four parts", sound + ".x", "not a signed JWT" },
        { "a part not base64url", sound.substr(0, dot) + ".a+b." + sound.substr(sound.rfind('.') + 1), "base64url" },
        { "claims changed after signing",
          sound.substr(0, dot + 1) + base64Url(withClaim("sub", "admin").dump()) + sound.substr(sound.rfind('.')),
          "signature does not verify" },
        { "signed by another key under the kid", stranger.sign("RS256", claims("j1")), "signature does not verify" },
        { "an RSA algorithm on an EC key", ecKey("P-256").sign("ES256", claims("j1"), { { "alg", "RS256" } }),
          "is not one for \"RS256\"" },
        { "ES384 on a P-256 key", ecKey("P-256").sign("ES256", claims("j1"), { { "alg", "ES384" } }),
          "is not one for \"ES384\"" },
        { "a key whose own alg is another", ps256OnlyKey().sign("RS256", claims("j1")), "is not one for \"RS256\"" },
        { "a key used for its own alg", ps256OnlyKey().sign("PS256", claims("j1")), "" },
        { "an unknown algorithm", rsaKey().sign("RS256", claims("j1"), { { "alg", "RS1" } }), "\"RS1\" is none of" },
        { "critical extensions", rsaKey().sign("RS256", claims("j1"), { { "crit", { "exp" } } }), "crit" },
        { "no kid", rsaKey().sign("RS256", claims("j1"), { { "kid", nullptr } }), "no kid" },
        { "a jku not listed for the issuer",
          rsaKey().sign("RS256", claims("j1"), { { "kid", "k9" }, { "jku", "https://x/" } }),
          "the jku \"https://x/\" is not a key set URL listed for \"https://ehr.example.org\"" },
        { "no exp", rsaKey().sign("RS256", without("exp")), "no exp" },
        { "exp a text", rsaKey().sign("RS256", withClaim("exp", std::to_string(now + 60))), "no exp" },
        { "no iat", rsaKey().sign("RS256", without("iat")), "no iat" },
        { "expired within the skew", rsaKey().sign("RS256", withClaim("exp", now - 20)), "" },
        { "expired past the skew", rsaKey().sign("RS256", withClaim("exp", now - 31)), "expired 31 s ago" },
        { "issued within the skew", rsaKey().sign("RS256", withClaim("iat", now + 20)), "" },
        { "issued past the skew", rsaKey().sign("RS256", withClaim("iat", now + 31)), "issued 31 s in the future" },
        { "not before, within the skew", rsaKey().sign("RS256", withClaim("nbf", now + 20)), "" },
        { "not before, past the skew", rsaKey().sign("RS256", withClaim("nbf", now + 31)),
          "not valid before 31 s from now" },
        { "nbf a text", rsaKey().sign("RS256", withClaim("nbf", "soon")), "nbf is not a number" },
        // Past the year 2262 a clock time in nanoseconds overflows.
        { "issued past the year 2262", rsaKey().sign("RS256", withClaim("iat", 9300000000)), "in the future" },
        { "expiring past the year 2262", rsaKey().sign("RS256", withClaim("exp", 9300000000)), "longer than" },
        { "not before the year 2262", rsaKey().sign("RS256", withClaim("nbf", 9300000000)), "not valid before" },
        { "valid for the longest lifetime", rsaKey().sign("RS256", withClaim("exp", now + 3600)), "" },
        { "valid for ten years", rsaKey().sign("RS256", withClaim("exp", now + 10 * 365 * 86400)),
          "valid for 315360000 s (exp - iat), longer than the 3600 s" },
        { "no aud", rsaKey().sign("RS256", without("aud")), "meant for no audience" },
        { "aud another service", rsaKey().sign("RS256", withClaim("aud", std::string(kAudience) + "x")),
          "meant for \"https://cds.example.org/pylo/cds-services/pylo-order-signx\", not for" },
        { "aud a list naming it", rsaKey().sign("RS256", withClaim("aud", { "https://other", kAudience })), "" },
        { "aud a list without it", rsaKey().sign("RS256", withClaim("aud", { "https://other" })), "meant for" },
        { "no jti", rsaKey().sign("RS256", without("jti")), "no jti" },
    };
    for (const auto& example : cases) {
        startAfresh(); // so that no case is refused as a replay of another
        const std::string& token = example.token;
        const JwtCheck result = check(token);
        if (example.reason.empty()) {
            EXPECT_TRUE(result.accepted) << example.name << ": " << result.reason;
        } else {
            EXPECT_FALSE(result.accepted) << example.name;
            EXPECT_THAT(result.reason, HasSubstr(example.reason)) << example.name;
        }
        // A token is a credential, so the explanation must not repeat it wherever it ends up. The
        // check also covers the static secret of the first row, where the whole input is what must
        // stay out of the text.
        EXPECT_EQ(result.reason.find(token), std::string::npos) << example.name << ": the reason holds the token";
    }
}

TEST_F(JwtVerifierTest, AReplayedTokenIsRefusedAndAnotherJtiIsNot)
{
    const std::string token = ecKey("P-256").sign("ES256", claims("once"));
    EXPECT_TRUE(check(token).accepted);
    const JwtCheck replay = check(token);
    EXPECT_FALSE(replay.accepted);
    EXPECT_THAT(replay.reason, HasSubstr("\"once\" of \"https://ehr.example.org\" was used before"));
    EXPECT_TRUE(check(ecKey("P-256").sign("ES256", claims("twice"))).accepted);
    // The jti is the issuer's, whichever of its keys signs: another key's token with it is a replay.
    EXPECT_FALSE(check(rsaKey().sign("RS256", claims("once"))).accepted);
    // The same jti from another issuer is another token: the record keys both.
    json ofAnotherIssuer = claims("once");
    // Both issuers were given the same key set file, so the signature verifies as before and the
    // issuer is the one thing that sets this token apart from the first.
    ofAnotherIssuer["iss"] = kOtherIssuer;
    EXPECT_TRUE(check(ecKey("P-256").sign("ES256", ofAnotherIssuer)).accepted);
}

// A token is accepted for as long as the clock skew allows after its exp: all that
// while, it must be refused as a replay, however late its first use.
TEST_F(JwtVerifierTest, ATokenPastItsExpWithinTheSkewIsAcceptedOnce)
{
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(m_now.time_since_epoch()).count();
    json lateClaims = claims("late");
    // Already expired at its first use, yet acceptable until now + 10. A record kept only until
    // exp would be stale as soon as it was made, and the second use would pass.
    lateClaims["exp"] = now - 20; // the skew is 30 s
    const std::string late = rsaKey().sign("RS256", lateClaims);
    const JwtCheck first = check(late);
    ASSERT_TRUE(first.accepted) << first.reason;
    const JwtCheck again = check(late);
    EXPECT_FALSE(again.accepted);
    EXPECT_THAT(again.reason, HasSubstr("was used before"));
    // Used in time, replayed just before the skew runs out.
    json onTimeClaims = claims("on-time");
    onTimeClaims["exp"] = now + 5;
    const std::string onTime = rsaKey().sign("RS256", onTimeClaims);
    ASSERT_TRUE(check(onTime).accepted);
    // The exp is now + 5 and the skew ends at now + 35, so this check at now + 34 falls in the
    // last second in which the token is still acceptable by time. The record must therefore
    // outlive the exp by the skew.
    const JwtCheck replayedLate = m_verifier->check(onTime, kAudience, m_now + std::chrono::seconds(5 + 29));
    EXPECT_FALSE(replayedLate.accepted);
    EXPECT_THAT(replayedLate.reason, HasSubstr("was used before"));
}

TEST(MemoryTokenReplayGuardTest, IsBoundedAndForgetsTokensOnceTheyExpire)
{
    // Room for two tokens, so the third live one meets the limit.
    MemoryTokenReplayGuard guard(2);
    const auto now = Clock::now();
    using Outcome = TokenReplayGuard::Outcome;
    EXPECT_EQ(guard.record("i", "a", now + std::chrono::seconds(10), now), Outcome::FirstUse);
    EXPECT_EQ(guard.record("i", "b", now + std::chrono::seconds(20), now), Outcome::FirstUse);
    EXPECT_EQ(guard.record("i", "a", now + std::chrono::seconds(10), now), Outcome::Replayed);
    // Full of live tokens: a new one is refused rather than an old one forgotten early.
    EXPECT_EQ(guard.record("i", "c", now + std::chrono::seconds(10), now), Outcome::Full);
    // One second after "a" ran out at 10 s, while "b" lives until 20 s. The slot of "a" goes to
    // "c", and "b" must still be known although the record was tidied.
    const auto later = now + std::chrono::seconds(11);
    EXPECT_EQ(guard.record("i", "c", later + std::chrono::seconds(10), later), Outcome::FirstUse);
    EXPECT_EQ(guard.record("i", "b", later + std::chrono::seconds(10), later), Outcome::Replayed);
    // Issuer and jti are kept apart: "i"+"ab" is not "ia"+"b".
    MemoryTokenReplayGuard other(10);
    // Joined without a separator, both pairs would read "iab" and the second would be taken for a
    // replay.
    EXPECT_EQ(other.record("i", "ab", now + std::chrono::seconds(10), now), Outcome::FirstUse);
    EXPECT_EQ(other.record("ia", "b", now + std::chrono::seconds(10), now), Outcome::FirstUse);
}

TEST(JwtKeySetTest, KeySetsThatCannotBeUsedAreRefusedAtStart)
{
    pylo::test::TempDirectory directory;
    TestSigningKey weak("weak", "RSA");
    json weakKey = weak.jwk();
    // 128 bytes of 8 bits make 1024, and the leading byte 0xC5 has its top bit set, so the modulus
    // really has that full length.
    weakKey["n"] = base64Url(std::string(128, '\xC5')); // 1024 bits
    json noKid = rsaKey().jwk();
    noKid.erase("kid");
    json encryptionKey = rsaKey().jwk();
    encryptionKey["use"] = "enc";
    json badPoint = ecKey("P-256").jwk();
    // A point with equal coordinates lies on the curve for at most three values of x, so a
    // generated key's x practically never gives one. Both coordinates keep their proper length,
    // which leaves the curve equation as what fails.
    badPoint["y"] = badPoint["x"];
    const struct
    {
        std::string name;
        std::string text; // empty: no file
        std::string problem;
    } cases[] = {
        { "no file", "", "cannot read the key set" },
        { "not JSON", "{", "is not valid JSON" },
        { "no keys", "{}", "\"keys\" array" },
        { "a weak RSA key", json { { "keys", { weakKey } } }.dump(), "1024 bits is too weak" },
        { "a key without kid", json { { "keys", { noKid } } }.dump(), "has no \"kid\"" },
        { "a point off the curve", json { { "keys", { badPoint } } }.dump(), "not a valid EC public key" },
        { "a symmetric key", R"({"keys":[{"kty":"oct","kid":"s","k":"c2VjcmV0"}]})", "\"oct\" is neither" },
        { "encryption keys only", json { { "keys", { encryptionKey } } }.dump(), "holds no signing key" },
    };
    for (const auto& example : cases) {
        const std::string path = directory.file(example.name + ".jwks");
        // An empty text leaves the path without a file, which is how the first row gets its
        // unreadable key set.
        if (!example.text.empty()) {
            writeText(path, example.text);
        }
        try {
            // The constructor itself must throw, so a bad key set stops the start instead of
            // surfacing at the first token. An exception of another type is not caught here and
            // fails the test.
            JwtVerifier verifier({ { kIssuer, path, {} } }, std::chrono::seconds(30),
                                 std::make_shared<MemoryTokenReplayGuard>());
            ADD_FAILURE() << example.name << ": accepted";
        } catch (const TrustedClientError& e) {
            EXPECT_THAT(e.what(), HasSubstr(example.problem)) << example.name;
        }
    }
}

} // namespace
} // namespace pylo::serve::test
