// Signed tokens recorded in the record store: a token is accepted once by all
// the instances that share the store, also when two of them take it at once.
#include "JwtVerifier.h"
#include "RecordBackends.h"
#include "ServeFixture.h"
#include "ServeProcess.h"
#include "StoreTokenReplayGuard.h"
#include "TestSigningKey.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <future>

namespace pylo::serve::test {
namespace {

using nlohmann::json;
using Outcome = TokenReplayGuard::Outcome;
using std::chrono::seconds;

class SharedTokenReplayTest : public ::testing::TestWithParam<Backend>
{
protected:
    void SetUp() override { PYLO_SKIP_WITHOUT_BACKEND(GetParam()); }

    StoreMaker m_maker { GetParam() };
};

std::int64_t rowsOf(const std::string& url)
{
    const auto rows = openRecordStore(url)->connection().query("SELECT COUNT(*) FROM used_tokens", {});
    return std::stoll(rows.front().front().value_or("0"));
}

TEST_P(SharedTokenReplayTest, aTokenIsTakenOnceUntilItExpiresAndExpiredOnesAreRemoved)
{
    const std::string url = m_maker.newUrl();
    const auto open = [url] {
        return openRecordStore(url);
    };
    StoreTokenReplayGuard first(open);
    StoreTokenReplayGuard second(open);
    const auto now = std::chrono::system_clock::now();
    EXPECT_EQ(first.record("https://ehr.example.org", "a", now + seconds(10), now), Outcome::FirstUse);
    EXPECT_EQ(second.record("https://ehr.example.org", "a", now + seconds(10), now), Outcome::Replayed);
    EXPECT_EQ(first.record("https://ehr.example.org", "a", now + seconds(10), now), Outcome::Replayed);
    // The same jti of another issuer is another token.
    EXPECT_EQ(second.record("https://other.example.org", "a", now + seconds(10), now), Outcome::FirstUse);
    // Once the token has expired its jti may come again.
    const auto later = now + seconds(20);
    EXPECT_EQ(first.record("https://ehr.example.org", "a", later + seconds(10), later), Outcome::FirstUse);
    EXPECT_EQ(second.record("https://ehr.example.org", "a", later + seconds(10), later), Outcome::Replayed);
    EXPECT_EQ(rowsOf(url), 2);
    // A guard that starts sweeps the expired rows out: the other issuer's token expired at now + 10 s.
    StoreTokenReplayGuard third(open);
    EXPECT_EQ(third.record("https://ehr.example.org", "b", later + seconds(10), later), Outcome::FirstUse);
    EXPECT_EQ(rowsOf(url), 2);
    EXPECT_EQ(second.record("https://other.example.org", "a", later + seconds(10), later), Outcome::FirstUse);
}

// A guard that runs on removes the tokens that expired since its last sweep, never one that could
// still be accepted. Swept at every call here; the service sweeps once a minute.
TEST_P(SharedTokenReplayTest, aRunningGuardSweepsOnlyTheExpiredTokens)
{
    const std::string url = m_maker.newUrl();
    StoreTokenReplayGuard guard([url] { return openRecordStore(url); }, seconds(0));
    const std::string issuer = "https://ehr.example.org";
    const auto now = std::chrono::system_clock::now();
    EXPECT_EQ(guard.record(issuer, "a", now + seconds(10), now), Outcome::FirstUse);
    EXPECT_EQ(guard.record(issuer, "b", now + seconds(30), now + seconds(9)), Outcome::FirstUse);
    EXPECT_EQ(rowsOf(url), 2); // "a" is live until now + 10 s
    EXPECT_EQ(guard.record(issuer, "a", now + seconds(10), now + seconds(10)), Outcome::Replayed);
    EXPECT_EQ(guard.record(issuer, "c", now + seconds(30), now + seconds(12)), Outcome::FirstUse);
    EXPECT_EQ(rowsOf(url), 2); // "a" is gone, "b" and "c" are kept
    EXPECT_EQ(guard.record(issuer, "b", now + seconds(30), now + seconds(12)), Outcome::Replayed);
}

// Two pylo-serve programs on one store: a token used at one of them is refused by the other, and of two calls
// with the same token that arrive at both at once, one is answered.
TEST_P(SharedTokenReplayTest, aTokenUsedAtOneInstanceIsRefusedByTheOther)
{
    const std::string url = m_maker.newUrl();
    const std::string issuer = "https://ehr.example.org";
    const std::string publicUrl = "https://cds.example.org/pylo";
    const std::string path = "/cds-services/pylo-order-sign";
    const TestSigningKey key("ehr-1", "P-256");
    pylo::test::TempDirectory directory;
    std::ofstream(directory.file("ehr.jwks")) << json { { "keys", { key.jwk() } } }.dump();
    const auto start = [&](const std::string& name) {
        return std::make_unique<ServeProcess>(
            std::vector<std::string> { "--data", std::filesystem::path(kDemoDatabase).parent_path().string(),
                                       "--listen", "127.0.0.1:0", "--records", url, "--trusted-client",
                                       issuer + "=" + directory.file("ehr.jwks"), "--public-url", publicUrl,
                                       "--threads", "2" },
            directory.file(name + ".err"));
    };
    const auto first = start("first");
    const auto second = start("second");
    const int ports[] = { first->port(), second->port() };
    ASSERT_NE(ports[0], 0) << pylo::test::readAll(directory.file("first.err"));
    ASSERT_NE(ports[1], 0) << pylo::test::readAll(directory.file("second.err"));

    const long long now
        = std::chrono::duration_cast<seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    int serial = 0;
    const auto token = [&] {
        return key.sign("ES256",
                        { { "iss", issuer },
                          { "aud", publicUrl + path },
                          { "exp", now + 300 },
                          { "iat", now },
                          { "jti", "call-" + std::to_string(++serial) } });
    };
    const std::string call = json {
        { "hook", "order-sign" },
        { "hookInstance", "h1" },
        { "context",
          { { "userId", "Practitioner/1" },
            { "patientId", "p1" },
            { "draftOrders", { { "resourceType", "Bundle" }, { "entry", json::array() } } } } },
        { "prefetch", { { "medications", nullptr }, { "statements", nullptr }, { "allergies", nullptr } } }
    }.dump();
    const auto post = [&](int port, const std::string& bearer) {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(seconds(60));
        const auto answer
            = client.Post(path.c_str(), { { "Authorization", "Bearer " + bearer } }, call, "application/json");
        return answer ? answer->status : 0;
    };

    const std::string used = token();
    EXPECT_EQ(post(ports[0], used), 200);
    EXPECT_EQ(post(ports[1], used), 401);
    EXPECT_EQ(post(ports[0], used), 401);
    const std::string other = token();
    EXPECT_EQ(post(ports[1], other), 200);
    EXPECT_EQ(post(ports[0], other), 401);

    for (int round = 0; round < 10; ++round) {
        const std::string raced = token();
        auto atFirst = std::async(std::launch::async, [&] { return post(ports[0], raced); });
        auto atSecond = std::async(std::launch::async, [&] { return post(ports[1], raced); });
        const std::multiset<int> statuses { atFirst.get(), atSecond.get() };
        EXPECT_EQ(statuses, (std::multiset<int> { 200, 401 })) << "round " << round;
    }
    EXPECT_NE(pylo::test::readAll(directory.file("second.err")).find("was used before (a replay)"), std::string::npos);
}

// A store out of reach tells nothing about a token: the call is answered 503, to be tried again, until it is back.
TEST(SharedTokenReplayOutageTest, aStoreOutOfReachAnswers503UntilItIsBack)
{
    PYLO_SKIP_WITHOUT_BACKEND(Backend::Postgres);
    pylo::test::PostgresServer postgres;
    const std::string url = postgres.createDatabase("tokens");
    const std::string issuer = "https://ehr.example.org";
    const std::string publicUrl = "https://cds.example.org/pylo";
    const std::string path = "/cds-services/pylo-order-sign";
    const TestSigningKey key("ehr-1", "P-256");
    pylo::test::TempDirectory directory;
    std::ofstream(directory.file("ehr.jwks")) << json { { "keys", { key.jwk() } } }.dump();
    ServerSettings settings;
    settings.publicUrl = publicUrl;
    settings.token = "static-token-of-the-test";
    settings.jwtVerifier = std::make_shared<JwtVerifier>(
        std::vector<TrustedClient> { { issuer, directory.file("ehr.jwks"), {} } }, std::chrono::seconds(30),
        std::make_shared<StoreTokenReplayGuard>([url] { return openRecordStore(url); }));
    RunningServer server(kDemoDatabase, settings);
    const long long now
        = std::chrono::duration_cast<seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::string token = key.sign(
        "ES256",
        { { "iss", issuer }, { "aud", publicUrl + path }, { "exp", now + 300 }, { "iat", now }, { "jti", "once" } });
    const std::string call
        = R"({"hook":"order-sign","hookInstance":"h1","context":{"userId":"Practitioner/1","patientId":"p1",)"
          R"("draftOrders":{"resourceType":"Bundle","entry":[]}},)"
          R"("prefetch":{"medications":null,"statements":null,"allergies":null}})";
    const auto post = [&](const std::string& bearer) {
        return server.client()->Post(path.c_str(), { { "Authorization", "Bearer " + bearer } }, call,
                                     "application/json");
    };

    postgres.stop();
    const auto refused = post(token);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503) << refused->body;
    EXPECT_EQ(refused->get_header_value("Retry-After"), "1");
    EXPECT_THAT(json::parse(refused->body).value("error", ""),
                ::testing::HasSubstr("the record of used tokens cannot be reached"));
    // The static token needs no record of used tokens: it is taken as before.
    const auto withStaticToken = post(settings.token.value());
    ASSERT_TRUE(withStaticToken);
    EXPECT_EQ(withStaticToken->status, 200) << withStaticToken->body;

    postgres.start();
    // The guard leaves a failed store alone for a while: the call is tried again as a client would.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto answered = post(token);
    while (answered && answered->status == 503 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // a few tries a second, not thousands
        answered = post(token);
    }
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->status, 200) << answered->body;
    const auto replayed = post(token);
    ASSERT_TRUE(replayed);
    EXPECT_EQ(replayed->status, 401) << replayed->body;
}

// A routine restart of the server: the signed calls right after it are answered, none 503.
TEST(SharedTokenReplayOutageTest, callsRightAfterARestartAreAnswered)
{
    PYLO_SKIP_WITHOUT_BACKEND(Backend::Postgres);
    pylo::test::PostgresServer postgres;
    const std::string url = postgres.createDatabase("tokens");
    const std::string issuer = "https://ehr.example.org";
    const std::string publicUrl = "https://cds.example.org/pylo";
    const std::string path = "/cds-services/pylo-order-sign";
    const TestSigningKey key("ehr-1", "P-256");
    pylo::test::TempDirectory directory;
    std::ofstream(directory.file("ehr.jwks")) << json { { "keys", { key.jwk() } } }.dump();
    ServerSettings settings;
    settings.publicUrl = publicUrl;
    settings.jwtVerifier = std::make_shared<JwtVerifier>(
        std::vector<TrustedClient> { { issuer, directory.file("ehr.jwks"), {} } }, std::chrono::seconds(30),
        std::make_shared<StoreTokenReplayGuard>([url] { return openRecordStore(url); }));
    RunningServer server(kDemoDatabase, settings);
    const std::string call
        = R"({"hook":"order-sign","hookInstance":"h1","context":{"userId":"Practitioner/1","patientId":"p1",)"
          R"("draftOrders":{"resourceType":"Bundle","entry":[]}},)"
          R"("prefetch":{"medications":null,"statements":null,"allergies":null}})";
    const auto post = [&](const std::string& jti) {
        const long long now
            = std::chrono::duration_cast<seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
        const std::string token = key.sign(
            "ES256",
            { { "iss", issuer }, { "aud", publicUrl + path }, { "exp", now + 300 }, { "iat", now }, { "jti", jti } });
        const auto answer
            = server.client()->Post(path.c_str(), { { "Authorization", "Bearer " + token } }, call, "application/json");
        return answer ? answer->status : 0;
    };

    EXPECT_EQ(post("before"), 200);
    for (int round = 0; round < 2; ++round) {
        postgres.stop();
        postgres.start();
        EXPECT_EQ(post("after-" + std::to_string(round)), 200) << "round " << round;
    }
    EXPECT_EQ(post("before"), 401); // the tokens taken before the restarts are still known
}

INSTANTIATE_TEST_SUITE_P(Backends, SharedTokenReplayTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         backendName);

} // namespace
} // namespace pylo::serve::test
