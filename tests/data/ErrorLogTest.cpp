/*
 * Checks the error log from the formatting of one line to the appending of lines to a real file. A
 * message first has its unprintable parts escaped, then gets a time stamp in front and a line
 * break behind, so that one message takes exactly one line. The file tests work in temporary
 * directories and look at the returned outcome as well as at the content.
 */
#include "data/ErrorLog.h"

#include "FileContent.h"
#include "TempDirectory.h"
#include "data/PrintableText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace pylo::data {
namespace {

using test::readAll;

TEST(ErrorLog, LineStartsWithBlankStampAndTwoBlanksBeforeTheMessage)
{
    // Months count from 0 and years from 1900 in std::tm, so month 1 here is the 02 in the
    // expected stamp.
    std::tm time {};
    time.tm_year = 2004 - 1900;
    time.tm_mon = 1;
    time.tm_mday = 19;
    time.tm_hour = 8;
    time.tm_min = 55;
    time.tm_sec = 31;
    EXPECT_EQ(formatErrorLogLine(time, "GroupCheck(): failed"), " 2004-02-19 08:55:31  GroupCheck(): failed\n");
}

TEST(ErrorLog, DataInAMessageCannotStartALineOfItsOwn)
{
    std::tm time {};
    // The month stays 0 from the initialisation, which prints as 01.
    time.tm_year = 2004 - 1900;
    time.tm_mday = 1;
    // The text with a zero byte is given its length of 8, as it would otherwise end after "nul".
    // Backslashes are doubled, so an escape written by the log cannot be confused with one typed
    // in the data.
    const struct
    {
        std::string message;
        std::string logged;
    } cases[] = {
        { "text of row (1, 2)\n 2001-01-01 00:00:00  forged", "text of row (1, 2)\\n 2001-01-01 00:00:00  forged" },
        { "a\rb\tc", "a\\rb\\tc" },
        { std::string("nul\0and\x1b", 8), "nul\\x00and\\x1B" },
        { "bad \xFF\xFE bytes, kept 华法林", "bad \\xFF\\xFE bytes, kept 华法林" },
        { "C:\\dir", "C:\\\\dir" },
    };
    for (const auto& c : cases) {
        const std::string line = formatErrorLogLine(time, c.message);
        EXPECT_EQ(line, " 2004-01-01 00:00:00  " + c.logged + "\n");
        // The one line break left is the one that ends the line.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    }
}

TEST(PrintableText, KeepsValidUtf8AndEscapesTheRest)
{
    EXPECT_EQ(printableText("华法林 and 𝄞"), "华法林 and 𝄞");
    // Cut sequences, overlong forms and surrogates are not valid UTF-8.
    EXPECT_EQ(printableText("\xE5\x8D"), "\\xE5\\x8D");
    // An overlong form of the slash, which one byte can hold. The next one encodes the surrogate
    // U+D800.
    EXPECT_EQ(printableText("\xC0\xAF"), "\\xC0\\xAF");
    EXPECT_EQ(printableText("\xED\xA0\x80"), "\\xED\\xA0\\x80");
    EXPECT_EQ(printableText("\x7F"), "\\x7F");
}

TEST(ErrorLog, AppendsLinesAndKeepsWhatWasThere)
{
    test::TempDirectory directory;
    const std::string path = directory.file("PyloLog.txt");
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the first append.
    std::ofstream(path) << "earlier line\n";
    EXPECT_EQ(appendErrorLog("first", path), ErrorLogOutcome::Written);
    EXPECT_EQ(appendErrorLog("second", path), ErrorLogOutcome::Written);
    const std::string content = readAll(path);
    ASSERT_TRUE(content.starts_with("earlier line\n "));
    // The blank after the line break is the start of the second line's stamp, which shows that the
    // lines follow each other directly.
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
    // A missing parent directory gives a different outcome from a directory in the file's place.
    EXPECT_EQ(appendErrorLog("message", directory.file("missing/PyloLog.txt")), ErrorLogOutcome::WriteFailed);
}

} // namespace
} // namespace pylo::data
