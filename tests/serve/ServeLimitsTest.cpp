#include "RawClient.h"
#include "ServeCommand.h"
#include "ServeCommandRun.h"
#include "ServeFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

namespace pylo::serve::test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;

std::string prescriptionOf(int drugs, const std::string& name = "华法林")
{
    json prescription = json::array();
    for (int i = 0; i < drugs; ++i) {
        prescription.push_back({ { "drugcode1", 101 + i % 90 }, { "drugname", name } });
    }
    return json { { "prescription", prescription } }.dump();
}

json medicationRequest(const std::string& id, int drugCode)
{
    return { { "resourceType", "MedicationRequest" },
             { "id", id },
             { "status", "draft" },
             { "intent", "order" },
             { "medicationCodeableConcept",
               json { { "coding",
                        json::array({ json { { "system", "urn:pylo:drugcode1" },
                                             { "code", std::to_string(drugCode) } } }) } } } };
}

std::string orderSign(const std::vector<json>& orders)
{
    json entries = json::array();
    for (const auto& order : orders) {
        entries.push_back({ { "resource", order } });
    }
    return json {
        { "hook", "order-sign" },
        { "hookInstance", "d1577c69-dfbe-44ad-ba6d-3e05e953b2ea" },
        { "context",
          { { "userId", "Practitioner/1" },
            { "patientId", "1" },
            { "draftOrders", { { "resourceType", "Bundle" }, { "entry", entries } } } } },
        { "prefetch", { { "medications", nullptr }, { "statements", nullptr }, { "allergies", nullptr } } }
    }.dump();
}

// What one request may ask is bounded, and over a bound the caller is told which.
TEST(ServeLimitsTest, ARequestOverALimitIsRefusedWithItsReason)
{
    RequestLimits limits;
    limits.maxDrugs = 20;
    limits.maxNameBytes = 64;
    RunningServer server(kDemoDatabase, {}, {}, limits);
    auto client = server.client();
    const struct
    {
        std::string name;
        std::string path;
        std::string body;
        int status;
        std::string reason;
    } cases[] = {
        { "drugs at the limit", "/v1/reviews/group", prescriptionOf(20), 200, "" },
        { "one drug over the limit", "/v1/reviews/group", prescriptionOf(21), 422, "at most 20" },
        { "a name at the limit", "/v1/reviews/group", prescriptionOf(2, std::string(64, 'a')), 200, "" },
        { "a name over the limit", "/v1/reviews/group", prescriptionOf(2, std::string(65, 'a')), 400,
          "longer than the 64 bytes" },
        { "a long name of a single review", "/v1/reviews/single",
          json { { "drugcode1", 101 }, { "drugname", std::string(1000, 'a') } }.dump(), 400,
          "longer than the 64 bytes" },
        { "a body over 1 MiB in a name", "/v1/reviews/single",
          json { { "drugcode1", 101 }, { "drugname", std::string(2 * 1024 * 1024, 'a') } }.dump(), 413, "larger than" },
        { "too many CDS orders", "/cds-services/pylo-order-sign",
          [] {
              std::vector<json> orders;
              for (int i = 0; i < 21; ++i) {
                  orders.push_back(medicationRequest("o" + std::to_string(i), 101 + i));
              }
              return orderSign(orders);
          }(),
          422, "at most 20" },
    };
    for (const auto& example : cases) {
        const auto answer = postJson(*client, example.path, example.body);
        ASSERT_TRUE(answer) << example.name;
        EXPECT_EQ(answer->status, example.status) << example.name << ": " << answer->body;
        if (example.status != 200) {
            EXPECT_THAT(json::parse(answer->body)["error"].get<std::string>(), HasSubstr(example.reason))
                << example.name;
        }
    }
}

TEST(ServeLimitsTest, TheServiceDefaultIsFarBelowTheDesktopsDrugLimit)
{
    RunningServer server(kDemoDatabase);
    auto client = server.client();
    const auto answer = postJson(*client, "/v1/reviews/group", prescriptionOf(500));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 422);
    EXPECT_THAT(answer->body, HasSubstr("实在太多药了！"));
}

TEST(ServeLimitsTest, AnAnswerTooLargeOrAReviewTooLongAnswers503)
{
    const std::string warfarinAndAspirin
        = R"({"prescription": [{"drugcode1": 101, "drugname": "华法林"}, {"drugcode1": 102, "drugname": "阿司匹林"}]})";
    RequestLimits small;
    small.maxAnswerBytes = 500;
    RunningServer tight(kDemoDatabase, {}, {}, small);
    auto client = tight.client();
    const auto large = postJson(*client, "/v1/reviews/group", warfarinAndAspirin);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->status, 503);
    EXPECT_THAT(json::parse(large->body)["error"].get<std::string>(), HasSubstr("more than the 500 bytes"));

    RequestLimits instant;
    instant.reviewMilliseconds = 0;
    RunningServer hurried(kDemoDatabase, {}, {}, instant);
    auto other = hurried.client();
    const auto slow = postJson(*other, "/v1/reviews/group", warfarinAndAspirin);
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->status, 503);
    EXPECT_THAT(json::parse(slow->body)["error"].get<std::string>(), HasSubstr("longer than the 0 ms"));
}

TEST(ServeLimitsTest, ACdsCallWithTheSameOrderTwiceReviewsItOnce)
{
    RunningServer server(kDemoDatabase);
    auto client = server.client();
    const json warfarin = medicationRequest("mr1", 101);
    const auto answer = postJson(*client, "/cds-services/pylo-order-sign",
                                 orderSign({ warfarin, warfarin, medicationRequest("mr2", 102) }));
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    int pairs = 0;
    const json cards = json::parse(answer->body)["cards"];
    for (const auto& card : cards) {
        const std::string summary = card["summary"];
        pairs += summary.find("华法林 和 阿司匹林") != std::string::npos
            || summary.find("阿司匹林 和 华法林") != std::string::npos;
        EXPECT_THAT(summary, Not(HasSubstr("华法林 和 华法林")));
    }
    EXPECT_EQ(pairs, 1);
}

// The reference file cut short or written over in place while reviews run:
// the service answers every request (with the data loaded, or a clear error),
// and a reload takes the new file.
TEST(ServeReferenceReplacedTest, AFileChangedInPlaceNeverStopsTheService)
{
    const pylo::test::TempDirectory directory;
    const std::string served = directory.file("pylo.sqlite");
    std::filesystem::copy_file(kDemoDatabase, served);
    RunningServer server(served);
    auto client = server.client();
    const auto review = [&](const std::string& path, const std::string& body) {
        const auto answer = postJson(*client, path, body);
        EXPECT_TRUE(answer) << path;
        if (answer) {
            EXPECT_TRUE(answer->status == 200 || answer->status == 500) << answer->status << answer->body;
            EXPECT_TRUE(json::accept(answer->body));
        }
    };
    const auto everyKind = [&] {
        review("/v1/reviews/group", prescriptionOf(40));
        for (int code = 101; code < 200; code += 3) {
            review("/v1/reviews/single", json { { "drugcode1", code } }.dump());
        }
        review("/cds-services/pylo-order-sign",
               orderSign({ medicationRequest("a", 101), medicationRequest("b", 102) }));
        const auto search = client->Get("/v1/drugs?q=A&mode=contains&limit=200");
        ASSERT_TRUE(search);
        EXPECT_EQ(search->status, 200);
    };
    everyKind();
    std::filesystem::resize_file(served, 4096);
    everyKind();
    {
        std::fstream file(served, std::ios::in | std::ios::out | std::ios::binary);
        file << std::string(4096, 'z');
    }
    everyKind();
    const auto health = client->Get("/v1/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);

    // A whole file copied over it in place, then a reload: the new file serves.
    std::filesystem::copy_file(kDemoDatabase, served, std::filesystem::copy_options::overwrite_existing);
    const auto reloaded = client->Post("/v1/admin/reload", "", "application/json");
    ASSERT_TRUE(reloaded);
    EXPECT_EQ(reloaded->status, 200) << reloaded->body;
    const auto after = postJson(*client, "/v1/reviews/single", R"({"drugcode1": 101})");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
}

// A stream that fails its first writes, as standard error does on a full disk.
class FailingFirstBuffer : public std::stringbuf
{
public:
    explicit FailingFirstBuffer(int failures)
        : m_failures(failures)
    {
    }

protected:
    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        if (m_failures > 0) {
            --m_failures;
            return 0;
        }
        return std::stringbuf::xsputn(text, count);
    }
    int_type overflow(int_type c) override
    {
        if (m_failures > 0) {
            --m_failures;
            return traits_type::eof();
        }
        return std::stringbuf::overflow(c);
    }

private:
    int m_failures;
};

TEST(ServeCommandLogTest, TheLogRecoversAfterAFailedWriteAndAFailedReloadIsOneLine)
{
    blockServeSignals();
    const pylo::test::TempDirectory directory;
    const std::string served = directory.file("pylo.sqlite");
    std::filesystem::copy_file(kDemoDatabase, served);
    FailingFirstBuffer buffer(1);
    std::ostream err(&buffer);
    ServeCommandRun run({ "--data", directory.path().string(), "--listen", "127.0.0.1:0" }, &err);
    const int listening = run.port();
    ASSERT_GT(listening, 0);
    {
        RawClient client(listening);
        client.send("GET /v1/info HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n");
        client.receiveAll();
    }
    {
        std::ofstream(served, std::ios::binary | std::ios::trunc) << std::string(4096, 'x');
    }
    ASSERT_TRUE(run.signal(SIGHUP));
    std::string log;
    for (int attempt = 0; attempt < 600 && log.find("reload failed") == std::string::npos; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        log = buffer.str();
    }
    ASSERT_TRUE(run.signal(SIGTERM));
    ASSERT_EQ(run.exitCode(), kServeOk);
    log = buffer.str();
    EXPECT_THAT(log, HasSubstr("\"path\":\"/v1/info\""));
    std::istringstream lines(log);
    std::string line;
    int reloadLines = 0;
    while (std::getline(lines, line)) {
        if (line.find("reload failed") != std::string::npos) {
            ++reloadLines;
            EXPECT_THAT(line, HasSubstr("not a database"));
        }
        // Each line is an access-log record or a note of the service, never part of a text spread over lines.
        EXPECT_TRUE(line.starts_with("{\"time\"") || line.starts_with("pylo-serve: ")) << line;
    }
    EXPECT_EQ(reloadLines, 1);
}

TEST(ServeCommandLogTest, AnEmptyTokenFileNameIsRefused)
{
    std::ostringstream err;
    const char* argv[] = { "pylo-serve", "--token-file", "" };
    EXPECT_EQ(runServeCommand(3, argv, err), kServeBadUsage);
    EXPECT_THAT(err.str(), HasSubstr("--token-file needs a file name"));
}

} // namespace
} // namespace pylo::serve::test
