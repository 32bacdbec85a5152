#pragma once

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstddef>
#include <string>

namespace pylo::serve {

struct FhirFetchSettings
{
    std::chrono::seconds timeout { 10 }; // for all the fetches of one call together
    std::string caFile; // the certificates that vouch for FHIR servers; empty: the system's
    bool allowHttp = false; // http:// servers too (their traffic and access token unprotected)
    std::size_t maxBytes = 8 * 1024 * 1024; // of one answer
    int maxPages = 20; // of one search
};

// Fetches the FHIR data a CDS call did not prefetch from the FHIR server the
// call names (fhirServer), with the access token it gives (fhirAuthorization).
// HTTPS with the server's certificate checked; redirects are not followed, so
// the token goes to that server only.
class FhirFetcher
{
public:
    explicit FhirFetcher(FhirFetchSettings settings);

    // Whether `server` is a base URL this fetcher may ask; the reason when it is not.
    std::string refusalOfServer(const std::string& server) const;

    // The Bundle of a search `query` ("MedicationRequest?patient=1") of `server`,
    // every page of it, by `deadline`. Throws CdsDataMissing naming what failed.
    nlohmann::json search(const std::string& server, const std::string& accessToken, const std::string& query,
                          std::chrono::steady_clock::time_point deadline) const;

private:
    FhirFetchSettings m_settings;
};

// `text` percent-encoded for a URL's query.
std::string percentEncoded(const std::string& text);

} // namespace pylo::serve
