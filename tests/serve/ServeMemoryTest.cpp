// The resident size of the pylo-serve program over repeated large CDS calls.
// The program itself is run, not the service in-process: how it sets up its
// memory allocator is part of what is tested.

#include "FileContent.h"
#include "ServeFixture.h"
#include "ServeProcess.h"
#include "TempDirectory.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <regex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace pylo::serve::test {
namespace {

using nlohmann::json;

// An order-sign call of `count` draft orders, by the codes of the demo's drugs in turn.
std::string orderSignCall(std::size_t count)
{
    SQLite::Database db(kDemoDatabase, SQLite::OPEN_READONLY);
    SQLite::Statement query(db, "SELECT DISTINCT drugcode1 FROM C_nametokdc ORDER BY drugcode1");
    std::vector<std::string> codes;
    while (query.executeStep()) {
        codes.push_back(query.getColumn(0).getString());
    }
    json entries = json::array();
    for (std::size_t i = 0; i < count && !codes.empty(); ++i) {
        const json coding = { { "system", "urn:pylo:drugcode1" }, { "code", codes[i % codes.size()] } };
        entries.push_back({ { "resource",
                              { { "resourceType", "MedicationRequest" },
                                { "id", "mr" + std::to_string(i) },
                                { "status", "draft" },
                                { "intent", "order" },
                                { "subject", { { "reference", "Patient/p1" } } },
                                { "medicationCodeableConcept", { { "coding", json::array({ coding }) } } } } } });
    }
    const json call
        = { { "hook", "order-sign" },
            { "hookInstance", "d1577c69-dfbe-44ad-ba6d-3e05e953b2ea" },
            { "context",
              { { "userId", "Practitioner/1" },
                { "patientId", "p1" },
                { "draftOrders", { { "resourceType", "Bundle" }, { "entry", entries } } } } },
            { "prefetch", { { "medications", nullptr }, { "statements", nullptr }, { "allergies", nullptr } } } };
    return call.dump();
}

TEST(ServeMemoryTest, ResidentSizeStaysFlatOverRepeatedLargeCalls)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator holds freed memory back on purpose";
#endif
    // Many review threads, one call at a time: each call may land on another
    // thread. Memory kept per thread (an allocator arena each) grew by the
    // size of one call for every thread that had served one, about four times
    // the warm figure after these twelve calls; shared memory stays near it.
    // Without records: their queue and the cards' feedback fields are not what is measured.
    const pylo::test::TempDirectory directory;
    ServeProcess serve({ "--data", std::filesystem::path(kDemoDatabase).parent_path().string(), "--listen",
                         "127.0.0.1:0", "--threads", "16", "--records", "none" },
                       directory.file("err"));
    const int port = serve.port();
    ASSERT_GT(port, 0) << pylo::test::readAll(directory.file("err"));

    const std::string call = orderSignCall(150);
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(std::chrono::seconds(120));
    constexpr int kCalls = 12;
    constexpr int kWarmAfter = 3;
    std::vector<long> resident;
    for (int i = 0; i < kCalls; ++i) {
        const auto answer = client.Post("/cds-services/pylo-order-sign", call, "application/json");
        ASSERT_TRUE(answer) << i;
        ASSERT_EQ(answer->status, 200) << answer->body;
        ASSERT_GT(json::parse(answer->body)["cards"].size(), 100u);
        const auto kib = serve.residentKib();
        ASSERT_TRUE(kib);
        resident.push_back(*kib);
    }
    const long warm = *std::max_element(resident.begin(), resident.begin() + kWarmAfter);
    std::string figures;
    for (const long kib : resident) {
        figures += " " + std::to_string(kib / 1024) + " MB";
    }
    EXPECT_LT(resident.back(), warm * 3 / 2) << "resident size after each call:" << figures;
}

} // namespace
} // namespace pylo::serve::test
