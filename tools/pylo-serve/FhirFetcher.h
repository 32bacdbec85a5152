#pragma once

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace pylo::serve {

// A FHIR server the service fetches from, and for whose calls.
struct FhirServerGrant
{
    std::string issuer; // the calls signed by this issuer's tokens; empty: the calls without a signed token
    std::string baseUrl; // a call's fhirServer must be it or lie below it
};

struct FhirFetchSettings
{
    std::chrono::seconds timeout { 10 }; // for all the fetches of one call together
    std::string caFile; // the certificates that vouch for FHIR servers; empty: the system's
    bool allowHttp = false; // http:// servers too (their traffic and access token unprotected)
    std::size_t maxBytes = 8 * 1024 * 1024; // of all the answers of one call together
    int maxPages = 20; // of one search
    std::vector<FhirServerGrant> servers; // the only servers fetched from
};

// What one call may still spend on its fetches: they share one deadline and one size.
struct FhirCallBudget
{
    std::chrono::steady_clock::time_point deadline;
    std::size_t bytesLeft = 0;
};

// Fetches the FHIR data a CDS call did not prefetch from the FHIR server the
// call names (fhirServer), with the access token it gives (fhirAuthorization),
// when the site listed that server for the caller. HTTPS with the server's
// certificate checked; redirects are not followed, so the token goes to that
// server only. Its errors say what happened here, never what the server said.
class FhirFetcher
{
public:
    explicit FhirFetcher(FhirFetchSettings settings);

    // Why `server` may not be asked on behalf of `caller` ("jwt:ISSUER", "token", ...); empty when it may.
    std::string refusalOfServer(const std::string& server, const std::string& caller) const;

    // The Bundle of a search `query` ("MedicationRequest?patient=1") of `server`, every
    // page of it, within `budget`, which it spends. Throws CdsDataMissing naming what failed.
    nlohmann::json search(const std::string& server, const std::string& caller, const std::string& accessToken,
                          const std::string& query, FhirCallBudget& budget) const;

private:
    // The grant `server` falls under for `caller`; null when none.
    const FhirServerGrant* grantOf(const std::string& server, const std::string& caller) const;

    FhirFetchSettings m_settings;
};

// `text` percent-encoded for a URL's query.
std::string percentEncoded(const std::string& text);

// Whether `url` is `base` or lies below it (after a '/', or its query after a '?'); scheme and host compared
// without regard to letter case. A path with "." or ".." segments lies nowhere.
bool isUnderBase(const std::string& url, const std::string& base);

} // namespace pylo::serve
