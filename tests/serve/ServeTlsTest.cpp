// The service over HTTPS, as curl sees it, and the command-line options of
// TLS and of the trusted CDS clients.
#include "ServeCommand.h"
#include "ServeFixture.h"
#include "TestCertificate.h"
#include "TestSigningKey.h"
#include "TlsContext.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace pylo::serve::test {
namespace {

using ::testing::HasSubstr;

// What curl writes to standard output, with its exit status.
std::string curl(const std::string& arguments, int& exitStatus)
{
    // The string goes through the shell, so callers quote paths themselves. Standard error is
    // merged into the output, which lets a failed expectation show curl's own message.
    const std::string command = "curl --silent --show-error --max-time 60 " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        exitStatus = -1;
        return {};
    }
    std::string output;
    std::array<char, 4096> chunk {};
    // Reads until fread returns 0, so curl is never left blocked on a full pipe when pclose waits
    // for it.
    while (const std::size_t read = std::fread(chunk.data(), 1, chunk.size(), pipe)) {
        output.append(chunk.data(), read);
    }
    const int status = pclose(pipe);
    // -1 stands for a command that did not exit by itself, for instance one killed by a signal; it
    // cannot be mistaken for an exit status, which is 0 to 255.
    exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

// One server takes all the requests in turn, and the log check at the end depends on their order:
// a further refused handshake anywhere in the test needs its own entry in the expected reasons.
TEST(ServeTlsTest, CurlReachesTheServiceOverTls12AndLaterOnly)
{
    const TestCertificate certificate;
    ServerSettings settings;
    settings.tls = serverTlsContext(certificate.certificateFile(), certificate.keyFile());
    RunningServer server(kDemoDatabase, settings);
    const std::string base = "https://127.0.0.1:" + std::to_string(server.port());
    const std::string trusted = "--cacert '" + certificate.certificateFile() + "' ";
    int status = 0;

    // Two requests on one connection: the second is read through TLS as the first was.
    std::string output = curl(trusted + "-w '%{http_code} %{num_connects}\\n' -o /dev/null " + base
                                  + "/v1/health -o /dev/null " + base + "/cds-services",
                              status);
    EXPECT_EQ(status, 0) << output;
    // num_connects is the number of new connections a transfer needed: 1 for the first and 0 for
    // the second, which proves that the connection was reused.
    EXPECT_EQ(output, "200 1\n200 0\n");

    // The body goes through a file, which spares it the shell's quoting. The stream is a
    // temporary, so it is flushed and closed at the end of the statement, before curl reads the
    // file.
    const pylo::test::TempDirectory directory;
    std::ofstream(directory.file("call.json"))
        << R"({"hook":"order-sign","hookInstance":"h1","context":{"userId":"Practitioner/1","patientId":"p1",)"
           R"("draftOrders":{"resourceType":"Bundle","entry":[{"resource":{"resourceType":"MedicationRequest",)"
           R"("id":"a","status":"draft","medicationCodeableConcept":{"text":"华法林"}}},{"resource":{)"
           R"("resourceType":"MedicationRequest","id":"b","status":"draft","medicationCodeableConcept":)"
           R"({"text":"阿司匹林"}}}]}},"prefetch":{"medications":null,"statements":null,"allergies":null}})";
    output = curl(trusted + "-H 'Content-Type: application/json' --data-binary @'" + directory.file("call.json") + "' "
                      + base + "/cds-services/pylo-order-sign",
                  status);
    EXPECT_EQ(status, 0) << output;
    // The answer has to name both draft orders together, which shows that the posted body arrived
    // whole through TLS and was evaluated.
    EXPECT_THAT(output, HasSubstr("华法林 和 阿司匹林"));

    // The first row leaves out --cacert, so curl itself rejects the certificate. The others need
    // --tls-max because --tlsv1.1 and --tlsv1.0 set only the lowest version, and curl would
    // otherwise settle on a newer one.
    const struct
    {
        std::string name;
        std::string arguments;
    } refused[] = {
        { "a certificate nobody vouched for", "" },
        { "TLS 1.1", trusted + "--tlsv1.1 --tls-max 1.1 " },
        { "TLS 1.0", trusted + "--tlsv1.0 --tls-max 1.0 " },
    };
    for (const auto& example : refused) {
        output = curl(example.arguments + "-o /dev/null " + base + "/v1/health", status);
        EXPECT_NE(status, 0) << example.name << ": " << output;
    }
    // The first entry pins TLS 1.2 by setting the lowest and highest version alike; the second
    // needs no upper bound to rule out 1.2.
    for (const char* version : { "--tlsv1.2 --tls-max 1.2 ", "--tlsv1.3 " }) {
        output = curl(trusted + version + "-w '%{http_code}' -o /dev/null " + base + "/v1/health", status);
        EXPECT_EQ(output, "200") << version;
    }
    // Plain HTTP to the TLS port is no request.
    output = curl("-w '%{http_code}' -o /dev/null http://127.0.0.1:" + std::to_string(server.port()) + "/v1/health",
                  status);
    EXPECT_NE(output, "200");
    // The service is whole after all of it.
    output = curl(trusted + "-w '%{http_code}' -o /dev/null " + base + "/v1/health", status);
    EXPECT_EQ(output, "200");

    // Each failed handshake is in the log with the peer and OpenSSL's reason.
    std::vector<std::string> reasons;
    // A field that is absent reads as an empty string, so entries for ordinary requests are passed
    // over and only refused handshakes are collected.
    for (const auto& line : server.accessLog()) {
        const nlohmann::json parsed = nlohmann::json::parse(line);
        if (parsed.value("refused", "") == "TLS handshake") {
            EXPECT_THAT(parsed.value("peer", ""), ::testing::StartsWith("127.0.0.1:")) << line;
            reasons.push_back(parsed.value("reason", ""));
        }
    }
    // ElementsAre wants exactly these four in this order: the untrusted certificate, which curl
    // reports back in a TLS alert, then TLS 1.1, TLS 1.0 and the plain HTTP request. A successful
    // request that logged a refusal would fail here too.
    EXPECT_THAT(reasons,
                ::testing::ElementsAre(HasSubstr("unknown ca"), HasSubstr("unsupported protocol"),
                                       HasSubstr("unsupported protocol"), HasSubstr("http request")));
}

// Runs the command inside the test process, once per row, and expects the bad-usage result
// together with a message that tells the user which option is at fault.
TEST(ServeSecurityOptionsTest, TlsAndTrustedClientOptionsThatCannotWorkAreNamed)
{
    const TestCertificate certificate;
    // A second pair, whose key does not belong to the first certificate; crossing the two gives
    // the mismatch row.
    const TestCertificate other;
    const pylo::test::TempDirectory directory;
    const TestSigningKey key("k1", "P-256");
    // A real key set with one public key, so the rows that use it fail for the reason they name
    // and not because the file cannot be read.
    std::ofstream(directory.file("ehr.jwks")) << nlohmann::json { { "keys", { key.jwk() } } }.dump();
    const std::string jwks = directory.file("ehr.jwks");
    // Each message is a fragment to be found in the error output, not the whole text. The files
    // none.pem and none.jwks are never created, which is what their rows rely on.
    const struct
    {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        { { "--tls-cert", certificate.certificateFile() }, "--tls-cert and --tls-key go together" },
        { { "--tls-key", certificate.keyFile() }, "--tls-cert and --tls-key go together" },
        { { "--tls-cert", certificate.certificateFile(), "--tls-key", other.keyFile() }, "key values mismatch" },
        { { "--tls-cert", directory.file("none.pem"), "--tls-key", certificate.keyFile() },
          "cannot use the certificate" },
        { { "--tls-cert", certificate.certificateFile(), "--tls-key", certificate.certificateFile() },
          "cannot use the private key" },
        { { "--trusted-client", "https://ehr.example.org=" + jwks }, "needs --public-url" },
        { { "--trusted-client", jwks, "--public-url", "https://cds.example.org" }, "must be ISSUER=JWKS_FILE" },
        { { "--trusted-client", "https://ehr.example.org=" + directory.file("none.jwks"), "--public-url",
            "https://cds.example.org" },
          "cannot read the key set" },
        { { "--trusted-client", "https://ehr.example.org=" + jwks, "--trusted-client",
            "https://ehr.example.org=" + jwks, "--public-url", "https://cds.example.org" },
          "is trusted twice" },
        { { "--trusted-client-jku", "https://ehr.example.org=http://ehr.example.org/jwks", "--public-url",
            "https://cds.example.org" },
          "--trusted-client-jku must be ISSUER=https://" },
        { { "--trusted-client-jku", "https://ehr.example.org=https://user@ehr.example.org/jwks", "--public-url",
            "https://cds.example.org" },
          "a key set URL must be https://host/path" },
    };
    for (const auto& example : cases) {
        std::vector<std::string> args = example.args;
        // The program name has to go in before the pointers are taken: inserting at the front
        // moves the strings, and pointers from c_str() taken earlier would no longer hold.
        args.insert(args.begin(), "pylo-serve");
        std::vector<const char*> argv;
        for (const auto& arg : args) {
            argv.push_back(arg.c_str());
        }
        // A fresh stream for each row, so a message left by an earlier row cannot satisfy a later
        // one.
        std::ostringstream err;
        EXPECT_EQ(runServeCommand(static_cast<int>(argv.size()), argv.data(), err), kServeBadUsage) << example.message;
        EXPECT_THAT(err.str(), HasSubstr(example.message));
    }
}

} // namespace
} // namespace pylo::serve::test
