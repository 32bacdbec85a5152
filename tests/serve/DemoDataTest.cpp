// Which reference data the program serves when the hospital's lives outside the package's files, and
// that it says so whenever the demo set is served: in the line it starts with and in /v1/info.

#include "FileContent.h"
#include "ServeFixture.h"
#include "ServeProcess.h"
#include "TempDirectory.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace pylo::serve::test {
namespace {

using nlohmann::json;

// Starts the server process with three combinations of data options and checks what it tells the
// outside about the data it chose. The fixture prepares an empty directory and one holding an
// altered copy of the demo file, then for each row reads the port, the error output and the info
// answer. The database path, the flag and the notice must agree with the row, so a server that
// picks the right file but mislabels it still fails.
constexpr const char* kDemoNotice = "this is the demo reference data, not for clinical use";

TEST(DemoDataTest, theDemoSetServesOnlyUntilTheHospitalsIsInstalledAndIsNamedWhenServed)
{
    const pylo::test::TempDirectory directory;
    const std::string demo = std::filesystem::path(kDemoDatabase).parent_path().string();
    const std::string empty = directory.file("not-installed");
    std::filesystem::create_directories(empty);
    // The hospital's own data: any database that is not the demo set's file.
    const std::string hospital = directory.file("hospital");
    std::filesystem::create_directories(hospital);
    std::filesystem::copy_file(kDemoDatabase, hospital + "/pylo.sqlite");
    SQLite::Database(hospital + "/pylo.sqlite", SQLite::OPEN_READWRITE).exec("PRAGMA user_version = 7");

    const struct
    {
        const char* name;
        std::vector<std::string> data;
        std::string served;
        bool demoData;
    } cases[] = {
        { "nothing installed yet", { "--data", empty, "--demo-data", demo }, demo + "/pylo.sqlite", true },
        { "the hospital's installed", { "--data", hospital, "--demo-data", demo }, hospital + "/pylo.sqlite", false },
        { "the demo set named as the data", { "--data", demo }, demo + "/pylo.sqlite", true },
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.data;
        args.insert(args.end(), { "--listen", "127.0.0.1:0", "--threads", "1", "--records", "none" });
        const std::string errFile = directory.file("err-" + std::to_string(++run) + ".txt");
        const ServeProcess serve(args, errFile);
        const int port = serve.port();
        ASSERT_NE(port, 0) << pylo::test::readAll(errFile);
        const std::string startLine = pylo::test::readAll(errFile);
        EXPECT_EQ(startLine.find(kDemoNotice) != std::string::npos, c.demoData) << startLine;

        httplib::Client client("127.0.0.1", port);
        const auto info = client.Get("/v1/info");
        ASSERT_TRUE(info);
        ASSERT_EQ(info->status, 200) << info->body;
        const json answer = json::parse(info->body);
        EXPECT_EQ(std::filesystem::path(answer.value("database", "")), std::filesystem::path(c.served));
        // The fallback is the opposite of the expected value, so an answer without the field fails
        // in both directions.
        EXPECT_EQ(answer.value("demoData", !c.demoData), c.demoData);
    }
}

} // namespace
} // namespace pylo::serve::test
