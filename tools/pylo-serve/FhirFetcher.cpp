/*
 * Runs a FHIR search on a server the site has listed and joins the result pages into one searchset
 * Bundle. A search first passes refusalOfServer, which needs a grant that fits both the caller's
 * issuer and the server's URL; the host of that grant then decides whether internal addresses may
 * be reached. The pages are fetched one after another under the caller's FhirCallBudget, whose
 * byte count shrinks with each answer, so searches given the same budget share its limits. A
 * refused server, a failed fetch or an unusable answer ends the search with CdsDataMissing.
 */
#include "FhirFetcher.h"

#include "CdsRequest.h"
#include "UrlFetch.h"
#include "data/AsciiCase.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace pylo::serve {

namespace {

using data::lowerAscii;
using nlohmann::json;

// A path a server could resolve to somewhere above where it seems to point.
bool leavesItsPlace(const std::string& target)
{
    // The query is cut off because dots in it do not move the path; lowering lets one test cover
    // both %2E and %2e.
    const std::string path = lowerAscii(target.substr(0, target.find('?')));
    if (path.find("%2e") != std::string::npos || path.find('\\') != std::string::npos) {
        return true;
    }
    for (std::size_t start = 0; start < path.size();) {
        const auto end = std::min(path.find('/', start + 1), path.size());
        // The character at start is skipped as the slash before the segment, so the path has to
        // begin with one. For "/fhir/../x" the segments are "fhir" and then "..", which ends the
        // walk.
        const std::string segment = path.substr(start + 1, end - start - 1);
        if (segment == "." || segment == "..") {
            return true;
        }
        start = end;
    }
    return false;
}

// "8 MiB" or "300 KiB".
std::string sizeText(std::size_t bytes)
{
    constexpr std::size_t kMiB = 1024 * 1024;
    // Sizes that are not whole MiB are rounded up to the next KiB: 1025 bytes give "2 KiB".
    return bytes % kMiB == 0 ? std::to_string(bytes / kMiB) + " MiB" : std::to_string((bytes + 1023) / 1024) + " KiB";
}

std::string shortened(const std::string& text)
{
    constexpr std::size_t kLongest = 200;
    return text.size() > kLongest ? text.substr(0, kLongest) + "..." : text;
}

} // namespace

std::string percentEncoded(const std::string& text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        // A plain char may be negative, which isalnum does not accept and which would index kHex
        // out of range. A space (0x20) becomes "%20".
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

bool isUnderBase(const std::string& url, const std::string& base)
{
    const auto asked = splitUrl(url);
    const auto listed = splitUrl(base);
    // Scheme, port and host must all agree, the host without regard to case. A listed base with a
    // query matches nothing.
    if (!asked || !listed || asked->secure != listed->secure || asked->port != listed->port
        || lowerAscii(asked->host) != lowerAscii(listed->host) || listed->target.find('?') != std::string::npos
        || leavesItsPlace(asked->target)) {
        return false;
    }
    std::string basePath = listed->target;
    // A base of "/fhir/" is compared as "/fhir", and "/" becomes empty, so that each path starting
    // with a slash is below it.
    while (basePath.ends_with('/')) {
        basePath.pop_back();
    }
    const std::string& path = asked->target;
    // The separator after the base keeps "/fhir2" from passing as part of "/fhir".
    return path == basePath || path.starts_with(basePath + "/") || path.starts_with(basePath + "?");
}

FhirFetcher::FhirFetcher(FhirFetchSettings settings)
    : m_settings(std::move(settings))
{
}

const FhirServerGrant* FhirFetcher::grantOf(const std::string& server, const std::string& caller) const
{
    constexpr std::string_view kSigned = "jwt:";
    // A caller without the jwt: prefix gets an empty issuer and so matches only grants that name
    // none.
    const std::string issuer = caller.starts_with(kSigned) ? caller.substr(kSigned.size()) : std::string();
    for (const auto& grant : m_settings.servers) {
        if (grant.issuer == issuer && isUnderBase(server, grant.baseUrl)) {
            return &grant;
        }
    }
    return nullptr;
}

std::string FhirFetcher::refusalOfServer(const std::string& server, const std::string& caller) const
{
    const auto parts = splitUrl(server);
    // A query is refused here because search appends a slash and its own query to this URL.
    if (!parts || parts->target.find('?') != std::string::npos) {
        return "fhirServer must be the base URL of a FHIR server (https://host/path), not \"" + shortened(server)
            + "\"";
    }
    if (!parts->secure && !m_settings.allowHttp) {
        return "fhirServer must be an https:// URL: the service does not send an access token or patient data over "
               "plain HTTP";
    }
    if (grantOf(server, caller) == nullptr) {
        return "fhirServer \"" + shortened(server) + "\" is not a FHIR server this service fetches from for "
            + (caller.starts_with("jwt:") ? "the issuer " + caller.substr(4) : std::string("this caller"))
            + " (the site lists them with --fhir-server)";
    }
    return {};
}

json FhirFetcher::search(const std::string& server, const std::string& caller, const std::string& accessToken,
                         const std::string& query, FhirCallBudget& budget) const
{
    // Must come before the grant is used below: for a server without one, grantOf returns null.
    if (const std::string refusal = refusalOfServer(server, caller); !refusal.empty()) {
        throw CdsDataMissing(refusal);
    }
    // Loopback and link-local addresses only when the site listed such an address itself.
    const auto listedHost = splitUrl(grantOf(server, caller)->baseUrl)->host;
    std::string base = server;
    while (base.ends_with('/')) {
        base.pop_back();
    }

    FetchRequest request;
    request.headers = { { "Accept", "application/fhir+json" } };
    if (!accessToken.empty()) {
        request.headers.emplace_back("Authorization", "Bearer " + accessToken);
    }
    // One deadline for all pages, so a long search gets no fresh time with each page.
    request.deadline = budget.deadline;
    request.caFile = m_settings.caFile;
    request.allowInternalAddresses = isAddressLiteral(listedHost);

    // Starts with an empty entry array, so a search without hits still returns a Bundle with a
    // list. Only entries are taken over from the pages, not their links or totals.
    json bundle = { { "resourceType", "Bundle" }, { "type", "searchset" }, { "entry", json::array() } };
    request.url = base + "/" + query;
    for (int page = 1;; ++page) {
        // Used in the error messages, without the query, which can hold the patient's id.
        const std::string asked = "GET " + request.url.substr(0, request.url.find('?'));
        // Set anew for each page, since the bytes left fall with every answer.
        request.maxBodyBytes = budget.bytesLeft;
        const FetchAnswer answer = fetchUrl(request);
        // Each failure throws, so the code after the switch runs only when an answer came.
        switch (answer.failure) {
        case FetchFailure::None:
            break;
        case FetchFailure::TimedOut:
            throw CdsDataMissing("fhirServer did not give the data of " + query.substr(0, query.find('?')) + " within "
                                 + std::to_string(m_settings.timeout.count())
                                 + " s (--fhir-timeout, for all the fetches of a call)");
        case FetchFailure::TooLarge:
            throw CdsDataMissing("the answers of fhirServer to one call are larger than "
                                 + sizeText(m_settings.maxBytes) + " together");
        case FetchFailure::InternalAddress:
            throw CdsDataMissing("fhirServer is not asked (" + asked
                                 + "): its host is a loopback or link-local address, which --fhir-server must "
                                   "name itself");
        case FetchFailure::UntrustedCertificate:
            throw CdsDataMissing("fhirServer could not be asked (" + asked
                                 + "): its certificate is not trusted for its name");
        case FetchFailure::NotHttp:
            throw CdsDataMissing("the answer of fhirServer to " + asked + " is not an HTTP answer");
        default:
            throw CdsDataMissing("fhirServer could not be asked (" + asked + ")");
        }
        // The min keeps the unsigned count from wrapping below zero.
        budget.bytesLeft -= std::min(budget.bytesLeft, answer.body.size());
        if (answer.status != 200) {
            throw CdsDataMissing("fhirServer answered " + std::to_string(answer.status) + " to " + asked);
        }
        // With exceptions off, malformed JSON gives a discarded value, which is not an object and
        // so fails the next test.
        json parsed = json::parse(answer.body, nullptr, false);
        if (!parsed.is_object() || !parsed.contains("resourceType")) {
            throw CdsDataMissing("the answer of fhirServer to " + asked + " is not a FHIR resource");
        }
        if (parsed.value("resourceType", "") != "Bundle") {
            return parsed; // an OperationOutcome, say: the caller tells what it holds
        }
        // A page without entries is accepted and adds nothing.
        if (const auto entries = parsed.find("entry"); entries != parsed.end() && entries->is_array()) {
            for (auto& entry : *entries) {
                bundle["entry"].push_back(std::move(entry));
            }
        }
        std::string next;
        if (const auto links = parsed.find("link"); links != parsed.end() && links->is_array()) {
            for (const auto& link : *links) {
                if (link.is_object() && link.value("relation", "") == "next" && link.value("url", "") != "") {
                    next = link.value("url", "");
                }
            }
        }
        if (next.empty()) {
            return bundle;
        }
        // The next page comes from below the same base, so that the token goes nowhere else.
        if (!isUnderBase(next, base)) {
            throw CdsDataMissing("the next page of " + asked + " is on another server or path");
        }
        // Reached only when another page is linked: with maxPages 3, a search of exactly three
        // pages returns, while a link to a fourth throws rather than handing back a partial list.
        if (page >= m_settings.maxPages) {
            throw CdsDataMissing("the search " + asked + " has more than " + std::to_string(m_settings.maxPages)
                                 + " pages");
        }
        // The link is used as given, with its own query; the headers, token included, stay the
        // same.
        request.url = next;
    }
}

} // namespace pylo::serve
