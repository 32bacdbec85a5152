#pragma once

#include "TokenReplayGuard.h"

#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace pylo::serve {

class KeySetCache;

// A CDS client the service trusts: the issuer its tokens name, the file of
// its public keys (a JSON Web Key Set), and the URLs of key sets its tokens
// may name in their `jku` header. Either may be left out, not both.
struct TrustedClient
{
    std::string issuer;
    std::string jwksPath;
    std::vector<std::string> keySetUrls;
};

// A key set or a trusted client that cannot be used; the message names the file and why.
class TrustedClientError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct JsonWebKey;
using KeySet = std::map<std::string, std::shared_ptr<const JsonWebKey>>; // by kid

// The signing keys of a JSON Web Key Set; `where` names it in messages. Keys
// not meant for signatures are left out. Throws TrustedClientError.
KeySet parseKeySet(const std::string& text, const std::string& where);

struct JwtCheck
{
    bool accepted = false;
    std::string reason; // why the token is refused; never the token itself
    std::string issuer; // the issuer it names, once that is known
    bool retryLater = false; // refused because the record of used tokens cannot be reached, not for the token
};

// The longest a token may be valid (exp - iat) unless --max-token-lifetime says otherwise.
inline constexpr std::chrono::seconds kDefaultMaxTokenLifetime { 3600 };

// Checks the signed tokens (JWT) CDS clients authenticate with: signed with
// a public-key algorithm (RS, PS or ES with SHA-256, 384 or 512) by a key of
// a trusted issuer chosen by `kid` (from its key set file, or from a key set
// URL on its list that the token names in `jku`), meant for the endpoint
// called (`aud`), current (`exp`, `iat`, `nbf`, with some clock skew), valid
// for no longer than `maxLifetime` and never used before (`jti`). The
// signature is checked by OpenSSL.
class JwtVerifier
{
public:
    // Reads the key set files. Throws TrustedClientError. `keySets` fetches the
    // sets named by jku; it may be null when no client lists a URL.
    JwtVerifier(const std::vector<TrustedClient>& clients, std::chrono::seconds clockSkew,
                std::shared_ptr<TokenReplayGuard> replayGuard, std::shared_ptr<KeySetCache> keySets = nullptr,
                std::chrono::seconds maxLifetime = kDefaultMaxTokenLifetime);
    ~JwtVerifier();
    JwtVerifier(const JwtVerifier&) = delete;
    JwtVerifier& operator=(const JwtVerifier&) = delete;

    // The same trusted clients, their tokens recorded in `replayGuard` instead.
    std::shared_ptr<const JwtVerifier> withReplayGuard(std::shared_ptr<TokenReplayGuard> replayGuard) const;

    // Whether `token` is accepted for a call of `audience` (the URL of the endpoint called).
    // May fetch a key set: not for a thread that must not wait.
    JwtCheck check(const std::string& token, const std::string& audience,
                   std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) const;

private:
    struct Issuer
    {
        KeySet keys; // of the file
        std::vector<std::string> keySetUrls;
    };
    std::map<std::string, Issuer> m_issuers;
    std::chrono::seconds m_clockSkew;
    std::chrono::seconds m_maxLifetime;
    std::shared_ptr<TokenReplayGuard> m_replayGuard;
    std::shared_ptr<KeySetCache> m_keySets;
};

// The bytes of a base64url text (RFC 4648 §5, without padding); false when it is not one.
bool decodeBase64Url(const std::string& text, std::string& bytes);

} // namespace pylo::serve
