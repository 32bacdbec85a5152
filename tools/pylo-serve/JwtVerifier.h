#pragma once

#include "TokenReplayGuard.h"

#include <chrono>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace pylo::serve {

// A CDS client the service trusts: the issuer its tokens name, and the file
// of its public keys (a JSON Web Key Set).
struct TrustedClient
{
    std::string issuer;
    std::string jwksPath;
};

// A key set or a trusted client that cannot be used; the message names the file and why.
class TrustedClientError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct JwtCheck
{
    bool accepted = false;
    std::string reason; // why the token is refused; never the token itself
    std::string issuer; // the issuer it names, once that is known
};

// Checks the signed tokens (JWT) CDS clients authenticate with: signed with
// a public-key algorithm (RS, PS or ES with SHA-256, 384 or 512) by a key of
// a trusted issuer chosen by `kid`, meant for the endpoint called (`aud`),
// current (`exp`, `iat`, with some clock skew) and never used before (`jti`).
// The signature is checked by OpenSSL.
class JwtVerifier
{
public:
    // Reads the key sets. Throws TrustedClientError.
    JwtVerifier(const std::vector<TrustedClient>& clients, std::chrono::seconds clockSkew,
                std::shared_ptr<TokenReplayGuard> replayGuard);
    ~JwtVerifier();
    JwtVerifier(const JwtVerifier&) = delete;
    JwtVerifier& operator=(const JwtVerifier&) = delete;

    // Whether `token` is accepted for a call of `audience` (the URL of the endpoint called).
    JwtCheck check(const std::string& token, const std::string& audience,
                   std::chrono::system_clock::time_point now = std::chrono::system_clock::now()) const;

    struct Key;

private:
    std::map<std::string, std::map<std::string, std::shared_ptr<const Key>>> m_keys; // by issuer, then kid
    std::chrono::seconds m_clockSkew;
    std::shared_ptr<TokenReplayGuard> m_replayGuard;
};

// The bytes of a base64url text (RFC 4648 §5, without padding); false when it is not one.
bool decodeBase64Url(const std::string& text, std::string& bytes);

} // namespace pylo::serve
