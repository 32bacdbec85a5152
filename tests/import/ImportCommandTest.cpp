// pylo-import's command line, run in-process and as a program.

#include "ImportCommand.h"

#include "FileContent.h"
#include "FixtureDatabase.h"
#include "ParadoxExport.h"
#include "ParadoxWriter.h"
#include "PrivateMounts.h"
#include "TempDirectory.h"
#include "data/ReferenceDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace pylo::importer {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// What one in-process run left behind: its status and the text of both streams, kept apart so that
// a test can tell which stream was used.
struct CommandRun
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

CommandRun runImport(std::vector<std::string> args)
{
    // The program name goes in before the pointers are collected. Changing args afterwards could
    // move the strings and leave argv pointing at freed memory.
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

// Gives each test its own directory with a set of Paradox tables exported from a small reference
// database. Drug 101 has one name and two classes, which is where the row counts in the summary
// come from. The output file does not exist until a test runs the import.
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
    // The summary goes to the error stream; standard output stays empty.
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, StartsWith("pylo-import: wrote " + output() + ":\n"));
    EXPECT_THAT(run.err, HasSubstr("\n  C_nametokdc            1 row\n"));
    EXPECT_THAT(run.err, HasSubstr("\n  kdctoclass             2 rows\n"));
    // A table without rows is still listed.
    EXPECT_THAT(run.err, HasSubstr("\n  interaction_text       0 rows\n"));
    EXPECT_EQ(data::ReferenceDatabase(output()).interactionClassesOf(101), (std::vector<std::int32_t> { 1, 2 }));

    // The same command is refused the second time because its output now exists. Only --force lets
    // the third run replace it.
    const CommandRun again = runImport({ tables(), output() });
    EXPECT_EQ(again.exitCode, kImportBadInput);
    EXPECT_EQ(again.err, "pylo-import: " + output() + " exists already; give --force to replace it\n");
    EXPECT_EQ(runImport({ tables(), output(), "--force", "--codepage", "936" }).exitCode, kImportOk);
}

TEST_F(ImportCommandTest, BadUsageAndBadInputExitWithTwoAndOneLine)
{
    // One table is taken away for the "missing table" case. The cases with "a" and "b" fail on
    // their options, so those paths need not exist.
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
        // Counting the line ends proves that the message is a single line, with no usage text
        // after it.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
    }
    // Two of the cases above name this output, and neither may have created it.
    EXPECT_FALSE(std::filesystem::exists(output()));
    EXPECT_EQ(runImport({ "--help" }).exitCode, kImportOk);
}

// Runs the built program through the shell, so callers must quote their paths. Its messages are
// thrown away and only the status is kept; -1 means that the shell itself did not exit normally.
int runProgram(const std::string& arguments)
{
    const int status = std::system((std::string(PYLO_IMPORT_BINARY) + " " + arguments + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The second run with the same arguments must fail because the first has written the output. This
// shows that the status of runImportCommand reaches the shell both for success and for bad input.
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
        // Status, remaining files and the check of the message are folded into one string. A
        // leftover file would put its name between the status and " named" and so fail the
        // comparison below.
        const CommandRun run = runImport({ tables(), disk + "/pylo.sqlite" });
        std::string left;
        for (const auto& entry : std::filesystem::directory_iterator(disk)) {
            left += " " + entry.path().filename().string();
        }
        return std::to_string(run.exitCode) + left + (run.err.find(disk) != std::string::npos ? " named" : "");
    });
    EXPECT_EQ(outcome, std::to_string(kImportFailed) + " named");
}

// Replaces interaction_text with `rows` rows of short texts: enough work that
// the import is still copying rows when a signal sent at its start arrives.
void writeLargeInteractionTexts(const std::filesystem::path& tables, std::int64_t rows)
{
    using test::ParadoxValue;
    test::ParadoxTableWriter writer(tables / "interaction_text.DB",
                                    { { "drugclass1", ParadoxType::Long, 4 },
                                      { "drugclass2", ParadoxType::Long, 4 },
                                      { "texttype", ParadoxType::Alpha, 3 },
                                      { "c_text", ParadoxType::Alpha, 40 } });
    // Eight rows in a row share a pair of classes: rows 0 to 7 belong to classes 0 and 1, rows 8
    // to 15 to classes 1 and 2.
    for (std::int64_t row = 0; row < rows; ++row) {
        writer.addRow({ ParadoxValue { row / 8 }, ParadoxValue { row / 8 + 1 }, ParadoxValue { std::string("WAR") },
                        ParadoxValue { "text " + std::to_string(row) } });
    }
    writer.finish();
}

// Waits until something is created in the watched directory; false at the deadline.
bool awaitCreation(int watch, std::chrono::steady_clock::time_point deadline)
{
    // The kernel writes inotify_event records into this buffer, hence the alignment. Their content
    // is not looked at, because the watch asks for creations only.
    alignas(inotify_event) char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready { watch, POLLIN, 0 };
        // The wait is cut into steps of 100 ms so that the deadline is checked even when nothing
        // happens.
        if (::poll(&ready, 1, 100) > 0 && ::read(watch, buffer, sizeof buffer) > 0) {
            return true;
        }
    }
    return false;
}

// The exit status of the child, or -1 when it is still running at the
// deadline (it is then killed).
int awaitExit(pid_t child, std::chrono::steady_clock::time_point deadline)
{
    int status = 0;
    // With WNOHANG waitpid returns 0 while the child runs. Once it returns anything else the child
    // has been reaped and must not be waited for again.
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            // The blocking waitpid before this collects the killed child, so no zombie stays
            // behind.
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A child that died of a signal also gives -1. Status 130 therefore means that the program
    // ended by its own exit after SIGINT and was not simply killed by it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> filesIn(const std::filesystem::path& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

TEST_F(ImportCommandTest, SigintWhileTheRowsAreCopiedExitsWith130AndLeavesNothing)
{
    writeLargeInteractionTexts(tables(), 100000);
    const std::filesystem::path out = m_directory.file("out");
    // Kept outside the output directory, where it would set off the watch and count as a leftover
    // file.
    const std::string messages = m_directory.file("messages");
    // The signal is sent as soon as the import creates its temporary file. A
    // run that had finished before it came proves nothing and is tried again.
    int interrupted = 0;
    for (int attempt = 0; attempt < 3 && interrupted == 0; ++attempt) {
        // An output finished by an earlier attempt would make the next import refuse to start, so
        // each attempt begins with an empty directory.
        std::filesystem::remove_all(out);
        std::filesystem::create_directory(out);
        // The watch is in place before the fork, so the creation cannot be missed. It does not
        // block on reading, and it is closed in the child when the program is executed.
        const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, out.c_str(), IN_CREATE), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child sends its error stream to a file that the parent reads after the exit.
            // Status 127 tells that the program could not be executed.
            const int err = ::open(messages.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(err, STDERR_FILENO);
            ::execl(PYLO_IMPORT_BINARY, PYLO_IMPORT_BINARY, tables().c_str(), (out / "pylo.sqlite").c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Both waits share this deadline, so an attempt takes about two minutes at the worst.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        const bool started = awaitCreation(watch, deadline);
        ::close(watch);
        ::kill(child, SIGINT);
        const int exitCode = awaitExit(child, deadline);
        // Checked only after the child has been signalled and reaped, so that a failure here
        // leaves no process running.
        ASSERT_TRUE(started) << "the import never created its file";
        if (exitCode == kImportOk && std::filesystem::exists(out / "pylo.sqlite")) {
            continue; // finished before the signal came
        }
        ++interrupted;
        EXPECT_EQ(exitCode, kImportInterrupted);
        EXPECT_EQ(filesIn(out), std::vector<std::string>());
        EXPECT_THAT(test::readAll(messages), HasSubstr("the import was interrupted"));
    }
    // Three finished imports in a row would leave the checks above unreached, and the test would
    // pass without having tested anything.
    EXPECT_EQ(interrupted, 1) << "every import had finished before the signal came";
}

} // namespace
} // namespace pylo::importer
