/*
 * Tests that a file is replaced completely or not at all, and that no temporary file stays behind.
 * The AtomicFile tests write through a temporary file in a fresh directory, then compare the
 * target's content and the directory listing after a commit, an abandoned write or a failure. The
 * settings test repeats this on a full tmpfs inside a child process. A last test covers the
 * ASCII-only letter case helpers.
 */
#include "data/AtomicFile.h"

#include "PrivateMounts.h"
#include "TempDirectory.h"
#include "data/AsciiCase.h"
#include "data/DataError.h"
#include "data/SettingsFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace pylo::data {
namespace {

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The names in a directory, sorted.
std::vector<std::string> entries(const std::filesystem::path& directory)
{
    // Sorted because directory_iterator promises no order, and the tests compare whole lists.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::ranges::sort(names);
    return names;
}

TEST(AtomicFile, CommitReplacesTheFileWholeAndKeepsItsPermissions)
{
    test::TempDirectory directory;
    const std::string path = directory.file("out.txt");
    // The unnamed stream is closed at the end of the statement, so the content is on file before
    // the next step.
    std::ofstream(path) << "old";
    ::chmod(path.c_str(), 0640);
    std::vector<std::string> watched;
    {
        // The callback gets the temporary path on creation and a null pointer once that file is
        // gone; null is recorded as "-".
        AtomicFile file(path, "test",
                        [&](const char* temporary) { watched.emplace_back(temporary ? temporary : "-"); });
        ASSERT_EQ(watched.size(), 1u);
        EXPECT_EQ(watched[0], file.temporaryPath().string());
        file.write("new content");
        // Until commit() the target still shows its old content.
        EXPECT_EQ(readAll(path), "old");
        file.commit();
    }
    EXPECT_EQ(readAll(path), "new content");
    struct stat status
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    // Exactly two calls: the destructor, which has run by now, does not report a second time after
    // a commit.
    EXPECT_EQ(watched, (std::vector<std::string> { watched[0], "-" }));
    EXPECT_EQ(entries(directory.path()), std::vector<std::string> { "out.txt" });
}

TEST(AtomicFile, WithoutACommitNothingChangesAndNothingIsLeft)
{
    test::TempDirectory directory;
    const std::string path = directory.file("out.txt");
    std::ofstream(path) << "old";
    {
        AtomicFile file(path, "test");
        file.write("new");
        // The target and the temporary file, which therefore sits in the same directory.
        EXPECT_EQ(entries(directory.path()).size(), 2u);
    }
    EXPECT_EQ(readAll(path), "old");
    EXPECT_EQ(entries(directory.path()), std::vector<std::string> { "out.txt" });
}

TEST(AtomicFile, AFailedRenameIsReportedAndLeavesNothing)
{
    test::TempDirectory directory;
    // A directory that is not empty cannot be replaced by a file.
    const std::string path = directory.file("taken");
    std::filesystem::create_directories(directory.path() / "taken" / "inside");
    AtomicFile file(path, "test");
    file.write("new");
    EXPECT_THROW(file.commit(), DataError);
    // An empty path shows that the temporary file was given up at the failed commit, before the
    // destructor runs.
    EXPECT_TRUE(file.temporaryPath().empty());
    EXPECT_EQ(entries(directory.path()), std::vector<std::string> { "taken" });
}

TEST(AtomicFile, CommitWithoutReplacingLeavesAnExistingName)
{
    test::TempDirectory directory;
    const std::string path = directory.file("out.txt");
    {
        AtomicFile file(path, "test");
        file.write("first");
        // The name appears while the file is written.
        std::ofstream(path) << "someone else's";
        // The return value tells of a name already taken; it is not an exception, unlike the
        // failed rename above.
        EXPECT_FALSE(file.commitWithoutReplacing());
    }
    EXPECT_EQ(readAll(path), "someone else's");
    EXPECT_EQ(entries(directory.path()), std::vector<std::string> { "out.txt" });

    const std::string fresh = directory.file("fresh.txt");
    AtomicFile file(fresh, "test");
    file.write("mine");
    EXPECT_TRUE(file.commitWithoutReplacing());
    EXPECT_EQ(readAll(fresh), "mine");
}

TEST(AtomicFile, ADirectoryThatDoesNotExistIsReported)
{
    test::TempDirectory directory;
    // The constructor itself throws, before any write.
    EXPECT_THROW(AtomicFile(directory.file("missing/out.txt"), "test"), DataError);
}

// Runs `body` in a child process with its own mount namespace, in which
// `directory` is a tmpfs of four pages, and returns what it returns.
template<typename Body> int onTinyDisk(const std::filesystem::path& directory, Body body)
{
    // 16 * 1024 bytes are four pages of 4096. The body's int comes back from the child as text,
    // hence to_string and stoi.
    return std::stoi(test::inPrivateMounts({ test::tmpfsMount(directory.string(), 16 * 1024) },
                                           [&body] { return std::to_string(body()); }));
}

// Fills the file system up to its last byte.
void fillUp(const std::filesystem::path& file)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string block(512, 'x');
    // A partial write returns a positive count and the loop goes on; it ends when write() returns
    // 0 or an error, or at once if open() failed.
    while (fd >= 0 && ::write(fd, block.data(), block.size()) > 0) { }
    ::close(fd);
}

// Writing settings that no longer fit on the disk keeps the old file whole:
// it is not emptied first.
TEST(SettingsFileOnAFullDisk, AFailedSaveKeepsTheOldSettingsAndIsReported)
{
    if (!test::privateMountsAvailable()) {
        GTEST_SKIP() << test::kNeedsPrivateMounts;
    }
    test::TempDirectory directory;
    const std::filesystem::path disk = directory.path() / "disk";
    std::filesystem::create_directory(disk);
    // Results are returned as bits and checked in the parent. A status of 5, for example, means
    // not reported (1) and a file left behind (4).
    const int status = onTinyDisk(disk, [&disk] {
        const std::filesystem::path settings = disk / kSettingsFileName;
        // One page exactly; the new settings need a second line in [Pylo].
        std::string old = "[Pylo]\nPreView=0\n\n[Other]\nnote=";
        // The text so far has 31 bytes, so 4064 times 'n' and the newline make 4096.
        old += std::string(4096 - old.size() - 1, 'n') + "\n";
        std::ofstream(settings) << old;
        fillUp(disk / "filler");
        bool reported = false;
        try {
            writePyloSettings(settings.string(), { 2, 1 });
        } catch (const DataError& e) {
            // Only an error that names the settings file counts as reported.
            reported = std::string(e.what()).find(settings.string()) != std::string::npos;
        }
        const bool intact = readAll(settings) == old;
        const bool nothingLeft = entries(disk) == std::vector<std::string> { kSettingsFileName, "filler" };
        return (reported ? 0 : 1) | (intact ? 0 : 2) | (nothingLeft ? 0 : 4);
    });
    EXPECT_EQ(status & 1, 0) << "the failure was not reported";
    EXPECT_EQ(status & 2, 0) << "the old settings file was changed";
    EXPECT_EQ(status & 4, 0) << "a file was left behind";
}

TEST(AsciiCase, OnlyTheLettersOfAsciiChange)
{
    EXPECT_TRUE(equalsIgnoringLetterCase("DrugClass1", "drugclass1"));
    EXPECT_FALSE(equalsIgnoringLetterCase("drugclass1", "drugclass"));
    // These two differ only in bit 0x20, like a letter and its other case, so ignoring that bit
    // alone would make them equal.
    EXPECT_FALSE(equalsIgnoringLetterCase("[", "{"));
    // Latin-1 and GBK bytes are never letters, whatever the locale says.
    EXPECT_FALSE(equalsIgnoringLetterCase("\xC1", "\xE1"));
    EXPECT_EQ(lowerAscii("Pylo.INI \xB0\xA2"), "pylo.ini \xB0\xA2");
    // Bytes are judged one by one: 0xC1 stays and the z after it becomes Z.
    EXPECT_EQ(upperAscii("aspirin \xC1z"), "ASPIRIN \xC1Z");
    EXPECT_TRUE(startsWithIgnoringLetterCase("bearer abc", "Bearer "));
    // A text shorter than the prefix does not match, even if it agrees as far as it goes.
    EXPECT_FALSE(startsWithIgnoringLetterCase("Bear", "Bearer "));
}

} // namespace
} // namespace pylo::data
