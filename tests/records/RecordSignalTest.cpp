// The program itself, run in-process: records wait for a PostgreSQL server that
// is down, and SIGTERM writes them before the program ends.
#include "RecordBackends.h"
#include "RecordingServer.h"
#include "ServeCommand.h"
#include "ServeCommandRun.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>

namespace pylo::serve::test {
namespace {

using nlohmann::json;

const std::string kReview = R"({"prescription": [{"drugcode1": 101, "drugname": "华法林"},
    {"drugcode1": 102, "drugname": "阿司匹林"}], "patientId": "P-1"})";

TEST(RecordSignalTest, sigtermWritesTheQueuedRecordsOfAServerThatWasDown)
{
    PYLO_SKIP_WITHOUT_BACKEND(Backend::Postgres);
    // Every thread of this test, the service's included, leaves the signal to the service.
    blockServeSignals();
    pylo::test::PostgresServer server;
    const std::string url = server.createDatabase("drained");
    server.stop();
    pylo::test::TempDirectory directory;
    const std::string tokenFile = directory.file("audit-token");
    std::ofstream(tokenFile) << kAuditToken << "\n";

    ServeCommandRun run({ "--data", std::filesystem::path(kDemoDatabase).parent_path().string(), "--listen",
                          "127.0.0.1:0", "--records", url, "--audit-token-file", tokenFile, "--grace-period", "30" });
    const int port = run.port();
    ASSERT_GT(port, 0);
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::seconds(60));
    constexpr int kReviews = 20;
    for (int i = 0; i < kReviews; ++i) {
        const auto answer = client.Post("/v1/reviews/group", kReview, "application/json");
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 200) << answer->body;
    }
    const auto health = client.Get("/v1/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(json::parse(health->body)["status"], "degraded");
    const json records = json::parse(client.Get("/v1/info")->body)["records"];
    EXPECT_EQ(records["available"], false);
    EXPECT_EQ(records["lost"], 0);

    server.start();
    ASSERT_TRUE(run.signal(SIGTERM));
    ASSERT_EQ(run.exitCode(), kServeOk) << run.err();
    EXPECT_THAT(run.err(), ::testing::HasSubstr("the record store is out of reach"));
    EXPECT_THAT(run.err(), ::testing::Not(::testing::HasSubstr("lost")));

    RecordFilter filter;
    filter.limit = 100;
    EXPECT_EQ(openRecordStore(url)->list(filter).records.size(), static_cast<std::size_t>(kReviews)) << run.err();
}

// SIGTERM with the queue full and PostgreSQL down: the reviews past the queue's bound
// were answered without a record id and logged as lost. When the server is back before
// the signal, the queue is written and the service exits 0; when it stays down, the
// queue is counted and logged as lost at the end of the grace period and the exit
// status says so.
TEST(RecordSignalTest, sigtermWithAFullQueueWritesWhatItCanAndSaysWhatIsLost)
{
    PYLO_SKIP_WITHOUT_BACKEND(Backend::Postgres);
    blockServeSignals();
    struct Case
    {
        bool serverBack;
        int exitStatus;
        std::size_t stored;
        const char* said;
    };
    for (const Case& c :
         { Case { true, kServeOk, 10, "writing the 10 queued records" },
           Case { false, kServeRecordsLost, 0, "10 records were not written before the service stopped" } }) {
        SCOPED_TRACE(c.serverBack ? "server back" : "server down");
        pylo::test::PostgresServer server;
        const std::string url = server.createDatabase("full_queue");
        server.stop();
        ServeCommandRun run({ "--data", std::filesystem::path(kDemoDatabase).parent_path().string(), "--listen",
                              "127.0.0.1:0", "--records", url, "--records-queue", "10", "--grace-period", "1" });
        const int port = run.port();
        ASSERT_GT(port, 0);
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(std::chrono::seconds(60));
        int withRecord = 0;
        for (int i = 0; i < 15; ++i) {
            const auto answer = client.Post("/v1/reviews/group", kReview, "application/json");
            ASSERT_TRUE(answer);
            ASSERT_EQ(answer->status, 200) << answer->body;
            withRecord += answer->has_header(kRecordIdHeader) ? 1 : 0;
        }
        EXPECT_EQ(withRecord, 10);
        const json records = json::parse(client.Get("/v1/info")->body)["records"];
        EXPECT_EQ(records["queued"], 10);
        EXPECT_EQ(records["lost"], 5);

        if (c.serverBack) {
            server.start();
        }
        const auto signalled = std::chrono::steady_clock::now();
        ASSERT_TRUE(run.signal(SIGTERM));
        const int exitCode = run.exitCode();
        ASSERT_NE(exitCode, -1) << "the service did not stop";
        EXPECT_EQ(exitCode, c.exitStatus) << run.err();
        // The queue has at least 5 s, whatever the grace period of the requests.
        if (!c.serverBack) {
            EXPECT_GE(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(5));
        }
        EXPECT_THAT(run.err(), ::testing::HasSubstr("5 lost so far"));
        EXPECT_THAT(run.err(), ::testing::HasSubstr(c.said));

        if (!c.serverBack) {
            server.start();
        }
        RecordFilter filter;
        filter.limit = 100;
        EXPECT_EQ(openRecordStore(url)->list(filter).records.size(), c.stored) << run.err();
    }
}

} // namespace
} // namespace pylo::serve::test
