#include "RawClient.h"
#include "ServeFixture.h"
#include "TestFhirServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

namespace pylo::serve::test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string kWarfarinAndAspirin
    = R"({"prescription": [{"drugcode1": 101, "drugname": "华法林"}, {"drugcode1": 102, "drugname": "阿司匹林"}]})";

std::string post(const std::string& path, const std::string& body, const std::string& extraHeaders = "")
{
    return "POST " + path + " HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\nContent-Length: "
        + std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

const std::string kHealth = "GET /v1/health HTTP/1.1\r\nHost: t\r\n\r\n";

// Long deadlines: what must be answered at once must not wait for a deadline to run out.
ServerSettings patientServer()
{
    ServerSettings settings;
    settings.requestDeadline = std::chrono::seconds(120);
    settings.writeDeadline = std::chrono::seconds(120);
    return settings;
}

// Requests a plain client or a proxy may send, each answered as HTTP/1.1 asks.
TEST(ServeHttpTest, EachRequestFormGetsItsProperAnswer)
{
    RunningServer server(kDemoDatabase, patientServer());
    const struct
    {
        std::string name;
        std::string bytes;
        bool halfClose;
        std::string statusLine;
        std::string inBody;
    } cases[] = {
        { "POST without Content-Length and no body", "POST /v1/admin/reload HTTP/1.1\r\nHost: t\r\n\r\n", false,
          "HTTP/1.1 200", "\"loaded\": true" },
        { "absolute-form target", "GET http://127.0.0.1:8765/v1/health HTTP/1.1\r\nHost: t\r\n\r\n", false,
          "HTTP/1.1 200", "ready" },
        { "two different Content-Lengths",
          "POST /v1/reviews/group HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
          "Content-Length: 5\r\n\r\n{}",
          false, "HTTP/1.1 400", "" },
        { "HTTP/1.1 without Host", "GET /v1/health HTTP/1.1\r\n\r\n", false, "HTTP/1.1 400", "Host" },
        { "HTTP/1.0 without Host", "GET /v1/health HTTP/1.0\r\n\r\n", false, "HTTP/1.0 200", "ready" },
        { "half-closed after the request", post("/v1/reviews/group", kWarfarinAndAspirin), true, "HTTP/1.1 200",
          "华法林 和 阿司匹林" },
        { "gzip body", post("/v1/reviews/group", "\x1f\x8b", "Content-Encoding: gzip\r\n"), false, "HTTP/1.1 415",
          "compressed" },
        { "too many headers",
          "GET /v1/info HTTP/1.1\r\nHost: t\r\n" +
              [] {
                  std::string headers;
                  for (int i = 0; i < 200; ++i) {
                      headers += "X-H" + std::to_string(i) + ": 1\r\n";
                  }
                  return headers;
              }()
              + "\r\n",
          false, "HTTP/1.1 431", "headers" },
        { "too large a head", "GET /v1/info HTTP/1.1\r\nHost: t\r\nX-Big: " + std::string(64 * 1024, 'a') + "\r\n\r\n",
          false, "HTTP/1.1 431", "" },
    };
    for (const auto& example : cases) {
        RawClient client(server.port());
        ASSERT_TRUE(client.connected());
        client.send(example.bytes);
        if (example.halfClose) {
            client.finishSending();
        }
        const std::string answer = client.receiveAnswer();
        EXPECT_THAT(statusLineOf(answer), StartsWith(example.statusLine)) << example.name << "\n" << answer;
        EXPECT_THAT(bodyOfAnswer(answer), HasSubstr(example.inBody)) << example.name;
    }
}

TEST(ServeHttpTest, PipelinedRequestsAreAllAnsweredInOrder)
{
    RunningServer server(kDemoDatabase, patientServer());
    RawClient client(server.port());
    ASSERT_TRUE(client.connected());
    client.send(kHealth + post("/v1/reviews/group", kWarfarinAndAspirin) + "GET /v1/drugs?q=HUA&limit=1 HTTP/1.1\r\n"
                + "Host: t\r\n\r\n" + kHealth);
    EXPECT_THAT(bodyOfAnswer(client.receiveAnswer()), HasSubstr("ready"));
    EXPECT_THAT(bodyOfAnswer(client.receiveAnswer()), HasSubstr("华法林 和 阿司匹林"));
    EXPECT_THAT(bodyOfAnswer(client.receiveAnswer()), HasSubstr("华法林"));
    EXPECT_THAT(bodyOfAnswer(client.receiveAnswer()), HasSubstr("ready"));
}

TEST(ServeHttpTest, HeadAnswersTheHeadersOfGetWithoutTheBody)
{
    RunningServer server(kDemoDatabase, patientServer());
    RawClient client(server.port());
    client.expectNoBody(true);
    client.send("HEAD /v1/health HTTP/1.1\r\nHost: t\r\n\r\n" + kHealth);
    const std::string head = client.receiveAnswer();
    EXPECT_THAT(statusLineOf(head), StartsWith("HTTP/1.1 200"));
    EXPECT_THAT(head, HasSubstr("Content-Length: 24"));
    EXPECT_EQ(bodyOfAnswer(head), "");
    client.expectNoBody(false);
    // The next answer follows at once: no body bytes were sent for the HEAD.
    EXPECT_THAT(bodyOfAnswer(client.receiveAnswer()), HasSubstr("ready"));
}

// The body limit holds however the body comes, and is told before the body is sent.
TEST(ServeHttpTest, TheBodyLimitHoldsForAnnouncedAndChunkedBodies)
{
    RunningServer server(kDemoDatabase, patientServer());
    {
        RawClient client(server.port(), std::chrono::seconds(60));
        client.send("POST /v1/reviews/group HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n"
                    "Content-Length: 300000000\r\n\r\n");
        const std::string answer = client.receiveAnswer();
        EXPECT_THAT(statusLineOf(answer), StartsWith("HTTP/1.1 413")) << answer;
        EXPECT_THAT(bodyOfAnswer(answer), HasSubstr("larger than"));
    }
    {
        RawClient client(server.port(), std::chrono::seconds(60));
        client.send("POST /cds-services/pylo-order-sign HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n"
                    "Transfer-Encoding: chunked\r\n\r\n");
        const std::string chunk = "10000\r\n" + std::string(0x10000, ' ') + "\r\n";
        for (int sent = 0; sent < 64 && client.send(chunk); ++sent) { // at most 4 MiB
        }
        const std::string answer = client.receiveAnswer();
        EXPECT_THAT(statusLineOf(answer), StartsWith("HTTP/1.1 413")) << answer;
    }
}

TEST(ServeHttpTest, TwoAuthorizationHeadersAreRefused)
{
    ServerSettings settings = patientServer();
    const std::string token = "s3cret-token-of-the-test";
    settings.token = token;
    RunningServer server(kDemoDatabase, settings);
    RawClient client(server.port());
    client.send("GET /v1/info HTTP/1.1\r\nHost: t\r\nAuthorization: Bearer " + token
                + "\r\nAuthorization: Bearer wrong-token-wrong-token\r\n\r\n");
    EXPECT_THAT(statusLineOf(client.receiveAnswer()), StartsWith("HTTP/1.1 400"));
    RawClient reversed(server.port());
    reversed.send("GET /v1/info HTTP/1.1\r\nHost: t\r\nAuthorization: Bearer wrong-token-wrong-token\r\n"
                  "Authorization: Bearer "
                  + token + "\r\n\r\n");
    EXPECT_THAT(statusLineOf(reversed.receiveAnswer()), StartsWith("HTTP/1.1 400"));
}

// Clients that send a byte now and then hold no thread: health is answered
// while they drip, and each of them is cut off when its request's deadline is over.
TEST(ServeSlowClientTest, DrippingClientsNeitherBlockOthersNorOutliveTheirDeadline)
{
    ServerSettings settings;
    settings.requestDeadline = std::chrono::seconds(2);
    RunningServer server(kDemoDatabase, settings);
    constexpr int kDripping = 80; // more than the threads of any pool the server has
    std::vector<std::unique_ptr<RawClient>> dripping;
    for (int i = 0; i < kDripping; ++i) {
        dripping.push_back(std::make_unique<RawClient>(server.port(), std::chrono::seconds(1)));
        ASSERT_TRUE(dripping.back()->connected());
        dripping.back()->send("G");
    }
    {
        RawClient health(server.port(), std::chrono::seconds(5));
        health.send(kHealth);
        EXPECT_THAT(bodyOfAnswer(health.receiveAnswer()), HasSubstr("ready"));
    }
    // One byte each every 100 ms: a per-byte timeout would never end this.
    // 20 s of dripping at most; the deadline is 2 s.
    const std::string rest = "ET /v1/health HTTP/1.1\r\nHost: t\r\nX-Slow: " + std::string(160, 'a');
    std::vector<std::string> answers(dripping.size());
    bool allAnswered = false;
    for (std::size_t i = 0; i < rest.size() && !allAnswered; ++i) {
        allAnswered = true;
        for (std::size_t c = 0; c < dripping.size(); ++c) {
            answers[c] += dripping[c]->receiveAvailable();
            if (answers[c].empty()) {
                dripping[c]->send(std::string(1, rest[i]));
                allAnswered = false;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (const auto& answer : answers) {
        EXPECT_THAT(statusLineOf(answer), StartsWith("HTTP/1.1 408")) << answer;
    }
}

TEST(ServeSlowClientTest, AtTheConnectionLimitTheOldestIdleConnectionMakesRoom)
{
    ServerSettings settings = patientServer();
    settings.maxConnections = 4;
    RunningServer server(kDemoDatabase, settings);
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 4; ++i) {
        idle.push_back(std::make_unique<RawClient>(server.port(), std::chrono::seconds(30)));
        idle.back()->send(kHealth);
        ASSERT_THAT(bodyOfAnswer(idle.back()->receiveAnswer()), HasSubstr("ready"));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    RawClient newcomer(server.port());
    newcomer.send(kHealth);
    EXPECT_THAT(bodyOfAnswer(newcomer.receiveAnswer()), HasSubstr("ready"));
    EXPECT_TRUE(idle.front()->closedByServer());
    // The others are still open and served.
    idle.back()->send(kHealth);
    EXPECT_THAT(bodyOfAnswer(idle.back()->receiveAnswer()), HasSubstr("ready"));
}

// With every connection being answered, a newcomer is told 503 in a whole HTTP answer: its Content-Length is
// the size of its body.
TEST(ServeSlowClientTest, ANewcomerWithNoRoomLeftGetsAWhole503)
{
    TestFhirServer fhir;
    fhir.hold();
    FhirFetchSettings fetching;
    fetching.allowHttp = true;
    fetching.timeout = std::chrono::seconds(60);
    fetching.servers = { { "", fhir.base("http") } };
    ServerSettings settings = patientServer();
    settings.maxConnections = 1;
    RunningServer server(kDemoDatabase, settings, {}, {}, fetching);
    // A CDS call that waits for its FHIR server holds the one connection.
    const nlohmann::json call
        = { { "hook", "order-sign" },
            { "hookInstance", "h1" },
            { "fhirServer", fhir.base("http") },
            { "context",
              { { "userId", "Practitioner/1" },
                { "patientId", "p1" },
                { "draftOrders", { { "resourceType", "Bundle" }, { "entry", nlohmann::json::array() } } } } } };
    auto busy = std::async(std::launch::async, [&] {
        const auto answer = postJson(*server.client(), "/cds-services/pylo-order-sign", call.dump());
        return answer ? answer->status : 0;
    });
    ASSERT_TRUE(fhir.waitForRequests(1));

    RawClient newcomer(server.port());
    newcomer.send(kHealth);
    const std::string answer = newcomer.receiveAll();
    fhir.release();
    EXPECT_THAT(statusLineOf(answer), StartsWith("HTTP/1.1 503")) << answer;
    const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
    const auto length = head.find("Content-Length: ");
    ASSERT_NE(length, std::string::npos) << answer;
    EXPECT_EQ(std::stoul(head.substr(length + 16)), bodyOfAnswer(answer).size()) << answer;
    EXPECT_THAT(bodyOfAnswer(answer), HasSubstr("too many connections are open"));
    EXPECT_EQ(busy.get(), 200);
}

TEST(ServeSlowClientTest, StopEndsWithinTheGracePeriodWhateverClientsDo)
{
    ServerSettings settings = patientServer();
    settings.gracePeriod = std::chrono::seconds(1);
    std::optional<RunningServer> server(std::in_place, kDemoDatabase, settings);
    std::vector<std::unique_ptr<RawClient>> dripping;
    for (int i = 0; i < 3; ++i) {
        dripping.push_back(std::make_unique<RawClient>(server->port(), std::chrono::seconds(30)));
        dripping.back()->send(post("/v1/reviews/group", kWarfarinAndAspirin).substr(0, 60));
    }
    RawClient idle(server->port());
    idle.send(kHealth);
    ASSERT_THAT(bodyOfAnswer(idle.receiveAnswer()), HasSubstr("ready"));
    // The destructor stops the server and waits for it; a thread watches that it ends.
    auto stopped = std::async(std::launch::async, [&] { server.reset(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    stopped.wait();
    EXPECT_TRUE(idle.closedByServer());
}

} // namespace
} // namespace pylo::serve::test
