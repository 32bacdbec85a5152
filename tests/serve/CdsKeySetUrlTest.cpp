// Key sets that a CDS client publishes at a URL and names in its tokens' jku
// header: fetched over HTTPS only from the URLs the site listed, kept for a
// while, and fetched again at most once per interval.
#include "ClosedPort.h"
#include "JwtVerifier.h"
#include "KeySetCache.h"
#include "ServeFixture.h"
#include "StallingTlsServer.h"
#include "TestCertificate.h"
#include "TestSigningKey.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

namespace pylo::serve::test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// A key set server of the test on a free loopback port, over HTTPS: it serves
// the set given at /jwks and counts the requests.
class TestKeySetServer
{
public:
    explicit TestKeySetServer(const TestCertificate& certificate)
        : m_server(certificate.certificateFile().c_str(), certificate.keyFile().c_str())
    {
        m_server.Get("/jwks", [this](const httplib::Request&, httplib::Response& response) {
            ++m_requests;
            std::this_thread::sleep_for(m_delay.load());
            const std::lock_guard lock(m_mutex);
            response.status = m_status;
            response.set_content(m_set.dump(), "application/jwk-set+json");
        });
        m_server.Get("/moved",
                     [this](const httplib::Request&, httplib::Response& response) { response.set_redirect(url()); });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        for (int wait = 0; wait < 5000 && !m_server.is_running(); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~TestKeySetServer()
    {
        m_server.stop();
        m_thread.join();
    }

    void serve(const json& set, int status = 200)
    {
        const std::lock_guard lock(m_mutex);
        m_set = set;
        m_status = status;
    }
    // Each answer waits this long before it is sent.
    void delay(std::chrono::milliseconds pause) { m_delay = pause; }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(m_port) + "/jwks"; }
    int requests() const { return m_requests; }

private:
    httplib::SSLServer m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<int> m_requests = 0;
    std::atomic<std::chrono::milliseconds> m_delay { std::chrono::milliseconds(0) };
    std::mutex m_mutex;
    json m_set = json::object();
    int m_status = 200;
};

const std::string kIssuer = "https://ehr.example.org";
const std::string kPublicUrl = "https://cds.example.org/pylo";
const std::string kPath = "/cds-services/pylo-order-sign";

class CdsKeySetUrlTest : public ::testing::Test
{
protected:
    CdsKeySetUrlTest() { m_keySets.serve({ { "keys", { m_key.jwk() } } }); }

    std::unique_ptr<RunningServer> serverWith(const std::vector<std::string>& listed,
                                              std::chrono::seconds refetchAfter = std::chrono::seconds(60),
                                              std::chrono::seconds timeout = std::chrono::seconds(5))
    {
        KeySetFetchSettings fetching;
        fetching.caFile = m_certificate.certificateFile();
        fetching.refetchAfter = refetchAfter;
        fetching.timeout = timeout;
        ServerSettings settings;
        settings.publicUrl = kPublicUrl;
        settings.jwtVerifier = std::make_shared<JwtVerifier>(
            std::vector<TrustedClient> { { kIssuer, "", listed } }, std::chrono::seconds(30),
            std::make_shared<MemoryTokenReplayGuard>(), std::make_shared<KeySetCache>(fetching));
        return std::make_unique<RunningServer>(kDemoDatabase, settings);
    }

    std::string token(const TestSigningKey& key, const std::string& jku)
    {
        const long long now
            = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
        const json claims = { { "iss", kIssuer },
                              { "aud", kPublicUrl + kPath },
                              { "exp", now + 300 },
                              { "iat", now },
                              { "jti", "call-" + std::to_string(++m_serial) } };
        return key.sign("ES256", claims, jku.empty() ? json::object() : json { { "jku", jku } });
    }

    struct Reply
    {
        int status = 0;
        std::string error;
    };

    static Reply call(RunningServer& server, const std::string& bearer)
    {
        const json body
            = { { "hook", "order-sign" },
                { "hookInstance", "h1" },
                { "context",
                  { { "userId", "Practitioner/1" },
                    { "patientId", "p1" },
                    { "draftOrders", { { "resourceType", "Bundle" }, { "entry", json::array() } } } } },
                { "prefetch", { { "medications", nullptr }, { "statements", nullptr }, { "allergies", nullptr } } } };
        auto client = server.client();
        const auto answer
            = client->Post(kPath.c_str(), { { "Authorization", "Bearer " + bearer } }, body.dump(), "application/json");
        if (!answer) {
            return {};
        }
        return { answer->status, json::parse(answer->body).value("error", "") };
    }

    static bool logTells(RunningServer& server, const std::string& reason)
    {
        for (const auto& line : server.accessLog()) {
            const json parsed = json::parse(line);
            if (parsed.contains("refused") && parsed.value("reason", "").find(reason) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    TestCertificate m_certificate;
    TestKeySetServer m_keySets { m_certificate };
    TestSigningKey m_key { "ehr-1", "P-256" };
    int m_serial = 0;
};

TEST_F(CdsKeySetUrlTest, OnlyAListedUrlIsFetchedAndItsSetIsKept)
{
    const ClosedPort closed;
    const int closedPort = closed.port();
    const std::string unreachable = "https://127.0.0.1:" + std::to_string(closedPort) + "/jwks";
    auto server = serverWith({ m_keySets.url(), unreachable });

    const struct
    {
        std::string name;
        std::string jku;
        int status;
        std::string reason; // in the answer and the log
        int fetchesAfter; // requests the key set server has had
    } cases[] = {
        { "a listed URL", m_keySets.url(), 200, "", 1 },
        { "the same URL again: the set is kept", m_keySets.url(), 200, "", 1 },
        { "a URL not listed", "https://127.0.0.1:1/other-jwks", 401,
          "the jku \"https://127.0.0.1:1/other-jwks\" is not a key set URL listed for \"https://ehr.example.org\"", 1 },
        { "a listed URL whose server is down", unreachable, 401,
          "the key set at " + unreachable + " could not be fetched: its server could not be asked", 1 },
        { "no jku: the issuer has no key set file", "", 401, "the JWT must name one in jku", 1 },
    };
    for (const auto& example : cases) {
        const Reply reply = call(*server, token(m_key, example.jku));
        EXPECT_EQ(reply.status, example.status) << example.name << ": " << reply.error;
        EXPECT_THAT(reply.error, HasSubstr(example.reason)) << example.name;
        if (!example.reason.empty()) {
            EXPECT_TRUE(logTells(*server, example.reason)) << example.name << ": the log does not tell why";
        }
        EXPECT_EQ(m_keySets.requests(), example.fetchesAfter) << example.name;
    }
}

// A client that rotates its key: the new kid makes the set be fetched again, at most once per interval.
TEST_F(CdsKeySetUrlTest, AnUnknownKidFetchesTheSetAgainAtMostOncePerInterval)
{
    constexpr auto kInterval = std::chrono::seconds(3); // wide enough for the calls below on a busy machine
    auto server = serverWith({ m_keySets.url() }, kInterval);
    ASSERT_EQ(call(*server, token(m_key, m_keySets.url())).status, 200);
    ASSERT_EQ(m_keySets.requests(), 1);

    const TestSigningKey rotated("ehr-2", "P-256");
    m_keySets.serve({ { "keys", { m_key.jwk(), rotated.jwk() } } });
    // Within the interval the set is not fetched again, however many calls name a kid it lacks.
    for (int i = 0; i < 3; ++i) {
        const Reply reply = call(*server, token(rotated, m_keySets.url()));
        EXPECT_EQ(reply.status, 401);
        EXPECT_THAT(reply.error, HasSubstr("the kid \"ehr-2\" is not in the key set at " + m_keySets.url()));
    }
    EXPECT_EQ(m_keySets.requests(), 1);

    std::this_thread::sleep_for(kInterval + std::chrono::milliseconds(100));
    EXPECT_EQ(call(*server, token(rotated, m_keySets.url())).status, 200);
    EXPECT_EQ(call(*server, token(m_key, m_keySets.url())).status, 200);
    EXPECT_EQ(m_keySets.requests(), 2);
}

// A key-set host that completes the handshake and never answers: the fetch is given up at its timeout,
// the token refused, and the service goes on serving.
TEST_F(CdsKeySetUrlTest, AKeySetHostThatHangsIsGivenUpAtTheTimeout)
{
    const StallingTlsServer hanging(m_certificate.certificateFile(), m_certificate.keyFile());
    auto server
        = serverWith({ m_keySets.url(), hanging.url("/jwks") }, std::chrono::seconds(60), std::chrono::seconds(1));
    const Reply refused = call(*server, token(m_key, hanging.url("/jwks")));
    EXPECT_EQ(refused.status, 401);
    EXPECT_THAT(refused.error, HasSubstr("could not be fetched: it did not arrive within 1 s"));
    EXPECT_TRUE(hanging.reachesConnections(1));
    EXPECT_EQ(call(*server, token(m_key, m_keySets.url())).status, 200);
}

// The cache on its own: what it fetches, keeps and gives up, with the limits made small.
class KeySetCacheTest : public ::testing::Test
{
protected:
    KeySetCacheTest() { m_keySets.serve({ { "keys", { m_key.jwk() } } }); }

    KeySetFetchSettings settings() const
    {
        KeySetFetchSettings made;
        made.caFile = m_certificate.certificateFile();
        made.refetchAfter = std::chrono::seconds(0);
        return made;
    }

    TestCertificate m_certificate;
    TestKeySetServer m_keySets { m_certificate };
    TestSigningKey m_key { "ehr-1", "P-256" };
};

// A set that cannot be had is not used, and says why: a redirect is not followed, a set too large
// or too slow is cut off.
TEST_F(KeySetCacheTest, ASetThatIsMovedTooLargeOrTooSlowIsRefused)
{
    const std::string moved = m_keySets.url().substr(0, m_keySets.url().rfind('/')) + "/moved";
    std::string problem;
    EXPECT_EQ(KeySetCache(settings()).key(moved, "ehr-1", problem), nullptr);
    EXPECT_THAT(problem, HasSubstr("its server answered 302"));
    EXPECT_EQ(m_keySets.requests(), 0) << "the redirect was followed";

    KeySetFetchSettings small = settings();
    small.maxBytes = 1024;
    const TestSigningKey big("big", "RSA");
    m_keySets.serve({ { "keys", { m_key.jwk(), big.jwk(), big.jwk(), big.jwk() } } });
    problem.clear();
    EXPECT_EQ(KeySetCache(small).key(m_keySets.url(), "ehr-1", problem), nullptr);
    EXPECT_THAT(problem, HasSubstr("larger than 1 KiB"));

    KeySetFetchSettings quick = settings();
    quick.timeout = std::chrono::seconds(1);
    m_keySets.serve({ { "keys", { m_key.jwk() } } });
    m_keySets.delay(std::chrono::milliseconds(2500));
    problem.clear();
    EXPECT_EQ(KeySetCache(quick).key(m_keySets.url(), "ehr-1", problem), nullptr);
    EXPECT_THAT(problem, HasSubstr("did not arrive within 1 s"));
    m_keySets.delay(std::chrono::milliseconds(0));
}

// A set fetched is used for its time even while its server fails; then it is fetched again.
TEST_F(KeySetCacheTest, ASetIsKeptThroughAFailedFetchUntilItsTimeIsOut)
{
    KeySetFetchSettings shortLived = settings();
    shortLived.keepFor = std::chrono::seconds(3);
    KeySetCache cache(shortLived);
    std::string problem;
    ASSERT_NE(cache.key(m_keySets.url(), "ehr-1", problem), nullptr) << problem;
    const auto fetched = std::chrono::steady_clock::now();

    m_keySets.serve({ { "error", "down" } }, 500);
    EXPECT_EQ(cache.key(m_keySets.url(), "ehr-2", problem), nullptr); // a kid it lacks: fetched again, in vain
    EXPECT_THAT(problem, HasSubstr("its server answered 500"));
    EXPECT_EQ(m_keySets.requests(), 2);
    problem.clear();
    EXPECT_NE(cache.key(m_keySets.url(), "ehr-1", problem), nullptr) << "the set was dropped: " << problem;

    // Past its time, the set is not used without a fetch that succeeds.
    std::this_thread::sleep_until(fetched + std::chrono::milliseconds(3100));
    EXPECT_EQ(cache.key(m_keySets.url(), "ehr-1", problem), nullptr);
    m_keySets.serve({ { "keys", { m_key.jwk() } } });
    EXPECT_NE(cache.key(m_keySets.url(), "ehr-1", problem), nullptr) << problem;
}

// Only so many sets are kept: the one used longest ago goes, and is fetched again when named.
TEST_F(KeySetCacheTest, TheSetUsedLongestAgoGoesFirst)
{
    KeySetFetchSettings few = settings();
    few.maxSets = 2;
    few.refetchAfter = std::chrono::seconds(600);
    KeySetCache cache(few);
    std::string problem;
    const auto urlOf = [&](int n) {
        return m_keySets.url() + "?set=" + std::to_string(n);
    };
    for (const int n : { 1, 2, 1, 3 }) { // 2 is used longest ago when 3 comes
        ASSERT_NE(cache.key(urlOf(n), "ehr-1", problem), nullptr) << problem;
    }
    EXPECT_EQ(m_keySets.requests(), 3);
    ASSERT_NE(cache.key(urlOf(1), "ehr-1", problem), nullptr);
    ASSERT_NE(cache.key(urlOf(3), "ehr-1", problem), nullptr);
    EXPECT_EQ(m_keySets.requests(), 3);
    ASSERT_NE(cache.key(urlOf(2), "ehr-1", problem), nullptr);
    EXPECT_EQ(m_keySets.requests(), 4);
}

// The server's certificate is checked: a set from a server nobody vouched for is not used.
TEST_F(CdsKeySetUrlTest, ASetFromAServerWhoseCertificateIsNotTrustedIsNotUsed)
{
    ServerSettings settings;
    settings.publicUrl = kPublicUrl;
    settings.jwtVerifier = std::make_shared<JwtVerifier>(
        std::vector<TrustedClient> { { kIssuer, "", { m_keySets.url() } } }, std::chrono::seconds(30),
        std::make_shared<MemoryTokenReplayGuard>(), std::make_shared<KeySetCache>(KeySetFetchSettings {}));
    RunningServer server(kDemoDatabase, settings);
    const Reply reply = call(server, token(m_key, m_keySets.url()));
    EXPECT_EQ(reply.status, 401);
    EXPECT_THAT(reply.error, HasSubstr("certificate is not trusted"));
}

} // namespace
} // namespace pylo::serve::test
