// The program itself, run in-process: records wait for a PostgreSQL server that
// is down, and SIGTERM writes them before the program ends.
#include "RecordBackends.h"
#include "RecordingServer.h"
#include "ServeCommand.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <future>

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

    std::ostringstream err;
    std::promise<int> listening;
    ServeHooks hooks;
    hooks.listening = [&](int port) {
        listening.set_value(port);
    };
    const std::vector<std::string> args = { "pylo-serve",
                                            "--data",
                                            std::filesystem::path(kDemoDatabase).parent_path().string(),
                                            "--listen",
                                            "127.0.0.1:0",
                                            "--records",
                                            url,
                                            "--audit-token-file",
                                            tokenFile,
                                            "--grace-period",
                                            "30" };
    auto run = std::async(std::launch::async, [&] {
        std::vector<const char*> argv;
        for (const auto& arg : args) {
            argv.push_back(arg.c_str());
        }
        return runServeCommand(static_cast<int>(argv.size()), argv.data(), err, hooks);
    });
    auto port = listening.get_future();
    ASSERT_EQ(port.wait_for(std::chrono::seconds(120)), std::future_status::ready) << err.str();
    httplib::Client client("127.0.0.1", port.get());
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
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    ASSERT_EQ(run.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    EXPECT_EQ(run.get(), kServeOk) << err.str();
    EXPECT_THAT(err.str(), ::testing::HasSubstr("the record store is out of reach"));
    EXPECT_THAT(err.str(), ::testing::Not(::testing::HasSubstr("lost")));

    RecordFilter filter;
    filter.limit = 100;
    EXPECT_EQ(openRecordStore(url)->list(filter).records.size(), static_cast<std::size_t>(kReviews)) << err.str();
}

} // namespace
} // namespace pylo::serve::test
