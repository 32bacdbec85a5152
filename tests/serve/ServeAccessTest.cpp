// Who may call what when the service takes signed tokens only (--trusted-client without
// --token-file): every route but health and discovery needs a credential, the service says at
// start which routes each credential opens, and --max-token-lifetime bounds the tokens it takes.
#include "FileContent.h"
#include "ServeFixture.h"
#include "ServeProcess.h"
#include "TempDirectory.h"
#include "TestSigningKey.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

namespace pylo::serve::test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// Runs one server process that knows a single trusted client and no static token, then looks at it
// from three sides. Requests without a credential must get the listed status, the error output
// must sort the routes into open, token-only and closed, and two signed calls must fall on either
// side of the lifetime limit. The refusals differ on purpose: 401 where a signed token would help,
// 403 where no credential of this configuration opens the route.
TEST(ServeAccessTest, withSignedTokensOnlyEveryRouteButHealthAndDiscoveryNeedsACredential)
{
    const std::string issuer = "https://ehr.example.org";
    const std::string publicUrl = "https://cds.example.org/pylo";
    const std::string service = "/cds-services/pylo-order-sign";
    const TestSigningKey key("ehr-1", "P-256");
    pylo::test::TempDirectory directory;
    // The temporary stream closes at the end of the statement, so the key set is complete before
    // the server process starts and reads it.
    std::ofstream(directory.file("ehr.jwks")) << json { { "keys", { key.jwk() } } }.dump();
    ServeProcess serve({ "--data", std::filesystem::path(kDemoDatabase).parent_path().string(), "--listen",
                         "127.0.0.1:0", "--records", "none", "--trusted-client",
                         issuer + "=" + directory.file("ehr.jwks"), "--public-url", publicUrl, "--max-token-lifetime",
                         "7200" },
                       directory.file("err.txt"));
    const int port = serve.port();
    ASSERT_GT(port, 0) << pylo::test::readAll(directory.file("err.txt"));
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::seconds(60));

    const std::string review = R"({"prescription": [{"drugcode1": 101}, {"drugcode1": 102}]})";
    const struct
    {
        const char* method;
        std::string path;
        int status;
    } anonymous[] = {
        { "GET", "/v1/health", 200 },
        { "GET", "/cds-services", 200 },
        { "GET", "/v1/info", 403 },
        { "GET", "/v1/drugs?q=%E5%8D%8E", 403 },
        { "POST", "/v1/reviews/group", 403 },
        { "POST", "/v1/reviews/single", 403 },
        { "POST", "/v1/admin/reload", 403 },
        { "GET", "/v1/records/0190f2c4-0000-7000-8000-000000000000", 403 },
        { "POST", "/v1/records/0190f2c4-0000-7000-8000-000000000000/appeal", 403 },
        { "GET", "/v1/records", 403 },
        { "POST", service, 401 },
        { "POST", service + "/feedback", 401 },
    };
    for (const auto& example : anonymous) {
        SCOPED_TRACE(std::string(example.method) + " " + example.path);
        // One body does for the POST routes, carrying both a reason for the appeal and a feedback
        // list. What is compared is the refusal, so it need not suit each route.
        const auto answer = std::string(example.method) == "GET"
            ? client.Get(example.path)
            : client.Post(example.path, R"({"reason": "坚持用药", "feedback": []})", "application/json");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, example.status) << answer->body;
    }

    const std::string err = pylo::test::readAll(directory.file("err.txt"));
    // The line break belongs to the expected text: it proves that the list ends there and no
    // further route is open to everyone.
    EXPECT_THAT(err, HasSubstr("open to every caller: GET /v1/health, GET /cds-services\n"));
    EXPECT_THAT(err,
                HasSubstr("trusted clients' signed tokens open: POST /cds-services/{id}, "
                          "POST /cds-services/{id}/feedback\n"));
    EXPECT_THAT(err,
                HasSubstr("closed to every caller, no credential given opens: GET /v1/info, GET /v1/drugs, "
                          "POST /v1/reviews/group, POST /v1/reviews/single, POST /v1/admin/reload, "
                          "GET /v1/records, GET /v1/records/{id}, POST /v1/records/{id}/decision, "
                          "POST /v1/records/{id}/appeal, GET /v1/stats\n"));

    // The longest lifetime is --max-token-lifetime's, not the default hour.
    const long long now
        = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // A small but complete order-sign call with no draft orders and null prefetch values. It has
    // to be acceptable in itself, because the first token below must lead to a 200.
    const std::string call
        = R"({"hook":"order-sign","hookInstance":"h1","context":{"userId":"Practitioner/1","patientId":"p1",)"
          R"("draftOrders":{"resourceType":"Bundle","entry":[]}},)"
          R"("prefetch":{"medications":null,"statements":null,"allergies":null}})";
    // The limit is inclusive: exp - iat of 7200 s equals the option's value and passes, one second
    // more is refused. Both exceed 3600 s, so a server that ignored the option would refuse the
    // first as well.
    const struct
    {
        long long lifetime;
        int status;
    } lifetimes[] = { { 7200, 200 }, { 7201, 401 } };
    for (const auto& example : lifetimes) {
        // The audience is the public URL joined to the service path, not the loopback address the
        // request goes to. The lifetime in the jti keeps the two tokens apart, so the 401 of the
        // second cannot come from a replay.
        const std::string token = key.sign("ES256",
                                           { { "iss", issuer },
                                             { "aud", publicUrl + service },
                                             { "exp", now + example.lifetime },
                                             { "iat", now },
                                             { "jti", "lifetime-" + std::to_string(example.lifetime) } });
        const auto answer = client.Post(service, { { "Authorization", "Bearer " + token } }, call, "application/json");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, example.status) << example.lifetime << ": " << answer->body;
    }
}

} // namespace
} // namespace pylo::serve::test
