// pylo-import's command line, run in-process and as a program.

#include "ImportCommand.h"

#include "FixtureDatabase.h"
#include "ParadoxExport.h"
#include "PrivateMounts.h"
#include "TempDirectory.h"
#include "data/ReferenceDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace pylo::importer {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

struct CommandRun
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

CommandRun runImport(std::vector<std::string> args)
{
    args.insert(args.begin(), "pylo-import");
    std::vector<const char*> argv;
    for (const auto& arg : args) {
        argv.push_back(arg.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    CommandRun run;
    run.exitCode = runImportCommand(static_cast<int>(argv.size()), argv.data(), { out, err });
    run.out = out.str();
    run.err = err.str();
    return run;
}

class ImportCommandTest : public ::testing::Test
{
protected:
    ImportCommandTest()
    {
        test::FixtureDatabase fixture;
        fixture.name(101, "C", "华法林").drugClass(101, 1).drugClass(101, 2);
        fixture.open();
        std::filesystem::create_directory(tables());
        test::exportReferenceDatabase(fixture.path(), tables());
    }

    std::string tables() const { return m_directory.file("tables"); }
    std::string output() const { return m_directory.file("pylo.sqlite"); }

    test::TempDirectory m_directory;
};

TEST_F(ImportCommandTest, ImportsAndSummarisesTheRowsOfEachTable)
{
    const CommandRun run = runImport({ tables(), output() });
    ASSERT_EQ(run.exitCode, kImportOk) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, StartsWith("pylo-import: wrote " + output() + ":\n"));
    EXPECT_THAT(run.err, HasSubstr("\n  C_nametokdc            1 row\n"));
    EXPECT_THAT(run.err, HasSubstr("\n  kdctoclass             2 rows\n"));
    EXPECT_THAT(run.err, HasSubstr("\n  interaction_text       0 rows\n"));
    EXPECT_EQ(data::ReferenceDatabase(output()).interactionClassesOf(101), (std::vector<std::int32_t> { 1, 2 }));

    const CommandRun again = runImport({ tables(), output() });
    EXPECT_EQ(again.exitCode, kImportBadInput);
    EXPECT_EQ(again.err, "pylo-import: " + output() + " exists already; give --force to replace it\n");
    EXPECT_EQ(runImport({ tables(), output(), "--force", "--codepage", "936" }).exitCode, kImportOk);
}

TEST_F(ImportCommandTest, BadUsageAndBadInputExitWithTwoAndOneLine)
{
    std::filesystem::remove(std::filesystem::path(tables()) / "kdctoclass.DB");
    const struct
    {
        const char* name;
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        { "no arguments", {}, "SRC_DIR is required" },
        { "no output", { "tables" }, "OUT_FILE is required" },
        { "unknown option", { "a", "b", "--forse" }, "--forse" },
        { "code page out of range", { "a", "b", "--codepage", "0" }, "--codepage" },
        { "missing table", { tables(), output() }, "missing reference table(s) kdctoclass.DB" },
        { "no directory", { m_directory.file("nowhere"), output() }, "nowhere is not a directory" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandRun run = runImport(c.args);
        EXPECT_EQ(run.exitCode, kImportBadInput);
        EXPECT_THAT(run.err, StartsWith("pylo-import: "));
        EXPECT_THAT(run.err, HasSubstr(c.message));
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
    }
    EXPECT_FALSE(std::filesystem::exists(output()));
    EXPECT_EQ(runImport({ "--help" }).exitCode, kImportOk);
}

int runProgram(const std::string& arguments)
{
    const int status = std::system((std::string(PYLO_IMPORT_BINARY) + " " + arguments + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ImportCommandTest, TheProgramExitsWithTheCommandsStatus)
{
    EXPECT_EQ(runProgram(""), kImportBadInput);
    EXPECT_EQ(runProgram("'" + tables() + "' '" + output() + "'"), kImportOk);
    EXPECT_NO_THROW(data::ReferenceDatabase { output() });
    EXPECT_EQ(runProgram("'" + tables() + "' '" + output() + "'"), kImportBadInput);
}

TEST_F(ImportCommandTest, AnOutputThatCannotBeWrittenExitsWithOneAndLeavesNothing)
{
    if (!test::privateMountsAvailable()) {
        GTEST_SKIP() << test::kNeedsPrivateMounts;
    }
    const std::string disk = m_directory.file("disk");
    std::filesystem::create_directory(disk);
    // A disk of four pages: the reference database does not fit.
    const std::string outcome = test::inPrivateMounts({ test::tmpfsMount(disk, 16 * 1024) }, [&] {
        const CommandRun run = runImport({ tables(), disk + "/pylo.sqlite" });
        std::string left;
        for (const auto& entry : std::filesystem::directory_iterator(disk)) {
            left += " " + entry.path().filename().string();
        }
        return std::to_string(run.exitCode) + left + (run.err.find(disk) != std::string::npos ? " named" : "");
    });
    EXPECT_EQ(outcome, std::to_string(kImportFailed) + " named");
}

} // namespace
} // namespace pylo::importer
