// What a CDS call's fhirServer may make the service do: fetch only from the
// servers the site listed for the caller, never hold a call past
// --fhir-timeout or take more than its size, and never end the process.
#include "FhirFetcher.h"
#include "JwtVerifier.h"
#include "ServeFixture.h"
#include "ServeProcess.h"
#include "StallingTlsServer.h"
#include "TestCertificate.h"
#include "TestFhirServer.h"
#include "TestSigningKey.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace pylo::serve::test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

json order(const std::string& id, const std::string& drug, const std::string& status = "draft")
{
    return { { "resourceType", "MedicationRequest" },
             { "id", id },
             { "status", status },
             { "intent", "order" },
             { "subject", { { "reference", "Patient/p1" } } },
             { "medicationCodeableConcept", { { "text", drug } } } };
}

json bundleOf(const std::vector<json>& resources)
{
    json entries = json::array();
    for (const auto& resource : resources) {
        entries.push_back({ { "resource", resource } });
    }
    return { { "resourceType", "Bundle" }, { "type", "searchset" }, { "entry", entries } };
}

// An order-sign call for warfarin that prefetched nothing: all it knows of the patient comes from `fhirServer`.
json callFetchingFrom(const std::string& fhirServer)
{
    return { { "hook", "order-sign" },
             { "hookInstance", "d1577c69-dfbe-44ad-ba6d-3e05e953b2ea" },
             { "fhirServer", fhirServer },
             { "fhirAuthorization", { { "access_token", "fhir-token-1" }, { "token_type", "Bearer" } } },
             { "context",
               { { "userId", "Practitioner/1" },
                 { "patientId", "p1" },
                 { "draftOrders", bundleOf({ order("mr1", "华法林") }) } } } };
}

struct Reply
{
    int status = 0;
    std::string error;
};

Reply post(RunningServer& service, const json& call, const std::string& bearer = {})
{
    auto client = service.client();
    httplib::Headers headers;
    if (!bearer.empty()) {
        headers.emplace("Authorization", "Bearer " + bearer);
    }
    const auto answer = client->Post("/cds-services/pylo-order-sign", headers, call.dump(), "application/json");
    if (!answer) {
        return {};
    }
    return { answer->status, json::parse(answer->body).value("error", "") };
}

// A base URL is listed for the calls without a signed token, or for one issuer's; a call may name it or a
// path below it. Anything else is refused with 412 before any connection is made, and so is a listed name
// that resolves to a loopback address.
TEST(CdsFhirServerListTest, OnlyAServerListedForTheCallerIsFetchedFrom)
{
    const std::string issuer = "https://ehr.example.org";
    const std::string publicUrl = "https://cds.example.org/pylo";
    const std::string staticToken = "s3cret-token-of-the-test";
    const TestCertificate certificate;
    const TestSigningKey key("ehr-1", "RSA");
    pylo::test::TempDirectory directory;
    std::ofstream(directory.file("ehr.jwks")) << json { { "keys", { key.jwk() } } }.dump();
    // The aspirin the patient takes tells which server a call's data came from.
    TestFhirServer forToken;
    forToken.answer("MedicationRequest", bundleOf({ order("c1", "阿司匹林", "active") }));
    TestFhirServer forIssuer;
    forIssuer.answer("MedicationRequest", bundleOf({ order("c1", "阿司匹林", "active") }));
    // Every refused call names this server: any connection to it is counted.
    const StallingTlsServer untouchable(certificate.certificateFile(), certificate.keyFile());
    const std::string untouchablePort = std::to_string(untouchable.port());

    ServerSettings settings;
    settings.token = staticToken;
    settings.publicUrl = publicUrl;
    settings.jwtVerifier
        = std::make_shared<JwtVerifier>(std::vector<TrustedClient> { { issuer, directory.file("ehr.jwks"), {} } },
                                        std::chrono::seconds(30), std::make_shared<MemoryTokenReplayGuard>());
    FhirFetchSettings fetching;
    fetching.allowHttp = true;
    fetching.caFile = certificate.certificateFile();
    fetching.timeout = std::chrono::seconds(30);
    fetching.servers = { { "", forToken.base("http") },
                         { "", "https://localhost:" + untouchablePort + "/fhir" },
                         { issuer, forIssuer.base("http") },
                         { issuer, untouchable.url("/fhir") } };
    RunningServer service(kDemoDatabase, settings, {}, {}, fetching);

    const long long now
        = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    int serial = 0;
    const auto signedToken = [&] {
        return key.sign("RS256",
                        { { "iss", issuer },
                          { "aud", publicUrl + "/cds-services/pylo-order-sign" },
                          { "exp", now + 300 },
                          { "iat", now },
                          { "jti", "call-" + std::to_string(++serial) } });
    };
    const struct
    {
        std::string name;
        bool signedCall; // else with the static token
        std::string fhirServer;
        int status;
        std::string reason; // for 412
        TestFhirServer* asked; // for 200: the server the data came from
    } cases[] = {
        { "the static token, its server", false, forToken.base("http"), 200, "", &forToken },
        { "the static token, its server with a trailing slash", false, forToken.base("http") + "/", 200, "",
          &forToken },
        { "a signed token, its issuer's server", true, forIssuer.base("http"), 200, "", &forIssuer },
        { "the static token, the issuer's server", false, untouchable.url("/fhir"), 412,
          "is not a FHIR server this service fetches from for this caller", nullptr },
        { "a signed token, the static token's server", true, forToken.base("http"), 412,
          "is not a FHIR server this service fetches from for the issuer " + issuer, nullptr },
        { "a path that only begins like the listed one", true, untouchable.url("/fhir-other"), 412,
          "is not a FHIR server", nullptr },
        { "a path that climbs out of the listed one", true, untouchable.url("/fhir/../admin"), 412,
          "is not a FHIR server", nullptr },
        { "an encoded climb", true, untouchable.url("/fhir/%2E%2E/admin"), 412, "is not a FHIR server", nullptr },
        { "another port of the listed host", true, "https://127.0.0.1:1/fhir", 412, "is not a FHIR server", nullptr },
        { "a link-local address nobody listed", false, "http://169.254.169.254/latest/meta-data", 412,
          "is not a FHIR server", nullptr },
        { "a listed name that resolves to a loopback address", false, "https://localhost:" + untouchablePort + "/fhir",
          412, "loopback or link-local address", nullptr },
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        const std::size_t askedBefore = example.asked ? example.asked->requests().size() : 0;
        const Reply reply
            = post(service, callFetchingFrom(example.fhirServer), example.signedCall ? signedToken() : staticToken);
        EXPECT_EQ(reply.status, example.status) << reply.error;
        if (example.status == 412) {
            EXPECT_THAT(reply.error, HasSubstr(example.reason));
        } else {
            EXPECT_GT(example.asked->requests().size(), askedBefore);
        }
    }
    EXPECT_EQ(untouchable.connections(), 0);
}

// Pages that each fit the size of a call but not together: the call is refused, not held in memory.
TEST(CdsFhirServerListTest, TheAnswersOfOneCallShareOneSize)
{
    TestFhirServer fhir;
    std::vector<json> many;
    for (int i = 0; i < 40; ++i) {
        many.push_back(order("c" + std::to_string(i), "阿司匹林", "active"));
    }
    const json page = bundleOf(many);
    fhir.answer("MedicationRequest", page);
    fhir.answer("MedicationStatement", page);
    FhirFetchSettings fetching;
    fetching.allowHttp = true;
    fetching.servers = { { "", fhir.base("http") } };
    fetching.maxBytes = page.dump().size() * 3 / 2;
    RunningServer service(kDemoDatabase, {}, {}, {}, fetching);

    const Reply reply = post(service, callFetchingFrom(fhir.base("http")));
    EXPECT_EQ(reply.status, 412);
    EXPECT_THAT(reply.error, HasSubstr("the answers of fhirServer to one call are larger than"));
}

// What a server sends about itself stays out of the answer: an error text could otherwise map what lies
// behind it.
TEST(CdsFhirServerListTest, ErrorsDoNotEchoWhatTheServerSent)
{
    const std::string secret = "db01.internal.example";
    const json outcome = { { "resourceType", "OperationOutcome" },
                           { "issue", { { { "severity", "error" }, { "diagnostics", "down: " + secret } } } } };
    json elsewhere = bundleOf({});
    elsewhere["link"] = { { { "relation", "next" }, { "url", "https://" + secret + "/fhir/x" } } };
    const struct
    {
        std::string name;
        json answer;
        int status;
    } cases[] = {
        { "a 500 with its diagnostics", outcome, 500 },
        { "an OperationOutcome", outcome, 200 },
        { "a next page elsewhere", elsewhere, 200 },
        { "a body that is no FHIR resource", { { "server", secret } }, 200 },
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        TestFhirServer fhir;
        fhir.answer("MedicationRequest", example.answer, example.status);
        FhirFetchSettings fetching;
        fetching.allowHttp = true;
        fetching.servers = { { "", fhir.base("http") } };
        RunningServer service(kDemoDatabase, {}, {}, {}, fetching);
        const Reply reply = post(service, callFetchingFrom(fhir.base("http")));
        EXPECT_EQ(reply.status, 412);
        EXPECT_FALSE(reply.error.empty());
        EXPECT_THAT(reply.error, ::testing::Not(HasSubstr(secret)));
    }
}

// A server that completes the TLS handshake and then never answers: the fetch is broken off at the deadline,
// the call answered 412, and the service goes on serving.
TEST(CdsFhirHangTest, AServerThatHangsAfterTheHandshakeIsGivenUpAtTheTimeout)
{
    const TestCertificate certificate;
    const StallingTlsServer hanging(certificate.certificateFile(), certificate.keyFile());
    FhirFetchSettings fetching;
    fetching.caFile = certificate.certificateFile();
    fetching.timeout = std::chrono::seconds(1);
    fetching.servers = { { "", hanging.url("/fhir") } };
    RunningServer service(kDemoDatabase, {}, {}, {}, fetching);

    for (int call = 0; call < 2; ++call) {
        const Reply reply = post(service, callFetchingFrom(hanging.url("/fhir")));
        EXPECT_EQ(reply.status, 412) << call;
        EXPECT_THAT(reply.error, HasSubstr("within 1 s (--fhir-timeout")) << call;
    }
    EXPECT_TRUE(hanging.reachesConnections(2));
    const auto health = service.client()->Get("/v1/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
}

// The program itself, with its records: a hanging FHIR server costs the call a 412, and every review that
// answered with a record id keeps its record.
TEST(CdsFhirHangTest, AHangingServerNeitherEndsTheProgramNorLosesARecord)
{
    const TestCertificate certificate;
    const StallingTlsServer hanging(certificate.certificateFile(), certificate.keyFile());
    const pylo::test::TempDirectory directory;
    const std::string auditToken = "audit-token-of-the-test-0123";
    std::ofstream(directory.file("audit-token")) << auditToken << "\n";
    ServeProcess serve({ "--data", std::filesystem::path(kDemoDatabase).parent_path().string(), "--listen",
                         "127.0.0.1:0", "--records", directory.file("records.sqlite"), "--audit-token-file",
                         directory.file("audit-token"), "--fhir-server", hanging.url("/fhir"), "--fhir-ca-file",
                         certificate.certificateFile(), "--fhir-timeout", "1" },
                       directory.file("err"));
    const int port = serve.port();
    ASSERT_GT(port, 0) << pylo::test::readAll(directory.file("err"));
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::seconds(60));

    std::vector<std::string> recordIds;
    for (int round = 0; round < 2; ++round) {
        const auto review = client.Post("/v1/reviews/group",
                                        R"({"prescription": [{"drugcode1": 101, "drugname": "华法林"},
                                            {"drugcode1": 102, "drugname": "阿司匹林"}]})",
                                        "application/json");
        ASSERT_TRUE(review) << round;
        ASSERT_EQ(review->status, 200) << review->body;
        recordIds.push_back(review->get_header_value(kRecordIdHeader));
        ASSERT_FALSE(recordIds.back().empty());
        const auto call = client.Post("/cds-services/pylo-order-sign", callFetchingFrom(hanging.url("/fhir")).dump(),
                                      "application/json");
        ASSERT_TRUE(call) << "the program ended: " << pylo::test::readAll(directory.file("err"));
        EXPECT_EQ(call->status, 412) << call->body;
    }
    for (const auto& id : recordIds) {
        // Records are written behind the answers: each is waited for a while.
        int status = 0;
        for (int attempt = 0; attempt < 100 && status != 200; ++attempt) {
            const auto record = client.Get("/v1/records/" + id, { { "Authorization", "Bearer " + auditToken } });
            ASSERT_TRUE(record) << "the program ended: " << pylo::test::readAll(directory.file("err"));
            status = record->status;
            if (status != 200) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
        EXPECT_EQ(status, 200) << id;
    }
}

} // namespace
} // namespace pylo::serve::test
