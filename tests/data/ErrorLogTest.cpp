#include "data/ErrorLog.h"

#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace pylo::data {
namespace {

std::string readAll(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

TEST(ErrorLog, LineStartsWithBlankStampAndTwoBlanksBeforeTheMessage)
{
    std::tm time {};
    time.tm_year = 2004 - 1900;
    time.tm_mon = 1;
    time.tm_mday = 19;
    time.tm_hour = 8;
    time.tm_min = 55;
    time.tm_sec = 31;
    EXPECT_EQ(formatErrorLogLine(time, "GroupCheck(): failed"), " 2004-02-19 08:55:31  GroupCheck(): failed\n");
}

TEST(ErrorLog, AppendsLinesAndKeepsWhatWasThere)
{
    test::TempDirectory directory;
    const std::string path = directory.file("PyloLog.txt");
    std::ofstream(path) << "earlier line\n";
    EXPECT_EQ(appendErrorLog("first", path), ErrorLogOutcome::Written);
    EXPECT_EQ(appendErrorLog("second", path), ErrorLogOutcome::Written);
    const std::string content = readAll(path);
    ASSERT_TRUE(content.starts_with("earlier line\n "));
    EXPECT_NE(content.find("  first\n "), std::string::npos);
    EXPECT_TRUE(content.ends_with("  second\n"));
}

TEST(ErrorLog, CreatesAMissingFile)
{
    test::TempDirectory directory;
    const std::string path = directory.file("PyloLog.txt");
    EXPECT_EQ(appendErrorLog("message", path), ErrorLogOutcome::Written);
    EXPECT_TRUE(readAll(path).ends_with("  message\n"));
}

TEST(ErrorLog, ReportsAnUnwritablePlace)
{
    // A directory in place of the file cannot be opened by anyone, root included.
    test::TempDirectory directory;
    const std::string path = directory.file("PyloLog.txt");
    std::filesystem::create_directory(path);
    EXPECT_EQ(appendErrorLog("message", path), ErrorLogOutcome::OpenFailed);
    EXPECT_EQ(appendErrorLog("message", directory.file("missing/PyloLog.txt")), ErrorLogOutcome::WriteFailed);
}

} // namespace
} // namespace pylo::data
