#include "FhirFetcher.h"

#include "CdsRequest.h"
#include "FetchDeadline.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <httplib.h>

namespace pylo::serve {

namespace {

using nlohmann::json;

// A base URL split into what the client connects to and the path before each query.
struct ServerUrl
{
    std::string origin; // "https://host:port"
    std::string basePath; // "/fhir", without a trailing '/'
};

bool splitServerUrl(const std::string& url, ServerUrl& split)
{
    const auto scheme = url.find("://");
    if (scheme == std::string::npos) {
        return false;
    }
    const auto pathStart = url.find('/', scheme + 3);
    split.origin = url.substr(0, pathStart);
    split.basePath = pathStart == std::string::npos ? std::string() : url.substr(pathStart);
    while (split.basePath.ends_with('/')) {
        split.basePath.pop_back();
    }
    const std::string authority = split.origin.substr(scheme + 3);
    // No credentials in the URL, no query or fragment: a base URL only.
    return !authority.empty() && authority.find_first_of("@?#") == std::string::npos
        && split.basePath.find_first_of("?#") == std::string::npos;
}

} // namespace

std::string percentEncoded(const std::string& text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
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

FhirFetcher::FhirFetcher(FhirFetchSettings settings)
    : m_settings(std::move(settings))
{
}

std::string FhirFetcher::refusalOfServer(const std::string& server) const
{
    ServerUrl split;
    const bool secure = server.starts_with("https://");
    if ((!secure && !server.starts_with("http://")) || !splitServerUrl(server, split)) {
        return "fhirServer must be the base URL of a FHIR server (https://host/path), not \"" + server + "\"";
    }
    if (!secure && !m_settings.allowHttp) {
        return "fhirServer must be an https:// URL: the service does not send an access token or patient data over "
               "plain HTTP";
    }
    return {};
}

json FhirFetcher::search(const std::string& server, const std::string& accessToken, const std::string& query,
                         std::chrono::steady_clock::time_point deadline) const
{
    if (const std::string refusal = refusalOfServer(server); !refusal.empty()) {
        throw CdsDataMissing(refusal);
    }
    ServerUrl split;
    splitServerUrl(server, split);
    const auto tooLate = [&] {
        return CdsDataMissing("fhirServer did not give the data of " + query.substr(0, query.find('?')) + " within "
                              + std::to_string(m_settings.timeout.count()) + " s (--fhir-timeout, for all the fetches "
                              + "of a call)");
    };
    const auto left
        = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        throw tooLate();
    }
    httplib::Client client(split.origin);
    client.set_connection_timeout(left);
    client.set_read_timeout(left);
    client.set_write_timeout(left);
    client.set_follow_location(false);
    client.enable_server_certificate_verification(true);
    if (!m_settings.caFile.empty()) {
        client.set_ca_cert_path(m_settings.caFile);
    }
    httplib::Headers headers { { "Accept", "application/fhir+json" } };
    if (!accessToken.empty()) {
        headers.emplace("Authorization", "Bearer " + accessToken);
    }

    const FetchDeadline watch(deadline, [&client] { client.stop(); });
    json bundle = { { "resourceType", "Bundle" }, { "type", "searchset" }, { "entry", json::array() } };
    std::string path = split.basePath + "/" + query;
    for (int page = 1;; ++page) {
        const std::string asked = "GET " + split.origin + path.substr(0, path.find('?'));
        std::string body;
        bool tooLarge = false;
        const auto result = client.Get(path, headers, [&](const char* data, std::size_t size) {
            if (body.size() + size > m_settings.maxBytes) {
                tooLarge = true;
                return false;
            }
            body.append(data, size);
            return true;
        });
        if (tooLarge) {
            throw CdsDataMissing("the answer of fhirServer to " + asked + " is larger than "
                                 + std::to_string(m_settings.maxBytes / 1024 / 1024) + " MiB");
        }
        if (watch.passed()) {
            throw tooLate();
        }
        if (!result) {
            const bool certificate = result.error() == httplib::Error::SSLServerVerification;
            throw CdsDataMissing("fhirServer could not be asked (" + asked + "): "
                                 + (certificate ? std::string("its certificate is not trusted for its name")
                                                : httplib::to_string(result.error())));
        }
        if (result->status != 200) {
            throw CdsDataMissing("fhirServer answered " + std::to_string(result->status) + " to " + asked);
        }
        json answer = json::parse(body, nullptr, false);
        if (!answer.is_object() || !answer.contains("resourceType")) {
            throw CdsDataMissing("the answer of fhirServer to " + asked + " is not a FHIR resource");
        }
        if (answer.value("resourceType", "") != "Bundle") {
            return answer; // an OperationOutcome, say: the caller tells what it holds
        }
        if (const auto entries = answer.find("entry"); entries != answer.end() && entries->is_array()) {
            for (auto& entry : *entries) {
                bundle["entry"].push_back(std::move(entry));
            }
        }
        std::string next;
        if (const auto links = answer.find("link"); links != answer.end() && links->is_array()) {
            for (const auto& link : *links) {
                if (link.is_object() && link.value("relation", "") == "next" && link.value("url", "") != "") {
                    next = link.value("url", "");
                }
            }
        }
        if (next.empty()) {
            return bundle;
        }
        // The next page comes from the same server, so that the token goes nowhere else.
        if (!next.starts_with(split.origin + "/")) {
            throw CdsDataMissing("fhirServer's next page of " + asked + " is on another server: " + next);
        }
        if (page >= m_settings.maxPages) {
            throw CdsDataMissing("the search " + asked + " has more than " + std::to_string(m_settings.maxPages)
                                 + " pages");
        }
        path = next.substr(split.origin.size());
    }
}

} // namespace pylo::serve
