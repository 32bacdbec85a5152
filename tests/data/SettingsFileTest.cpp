/*
 * Covers reading and writing the settings file, an INI text with a [Pylo] section. Reading does
 * not fail on bad input: a value that is absent or not a whole integer falls back to its default,
 * 3 for checkDocLevel and 1 for preView. Writing edits the existing text in place and throws
 * DataError when it cannot write. Mapping a stored level to one in the range 1 to 5 is a separate
 * step, so reading returns out-of-range numbers as stored.
 */
#include "data/SettingsFile.h"

#include "FileContent.h"
#include "PrivateMounts.h"
#include "TempDirectory.h"
#include "data/DataError.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace pylo::data {
namespace {

using test::readAll;

struct ReadCase
{
    const char* name;
    std::optional<std::string> content; // none: no file
    int checkDocLevel;
    int preView;
};

class ReadSettings : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(ReadSettings, GivesStoredValuesOrDefaults)
{
    test::TempDirectory directory;
    const std::string path = directory.file(kSettingsFileName);
    if (GetParam().content) {
        // Binary mode keeps CR LF pairs and zero bytes exactly as the case gives them.
        std::ofstream(path, std::ios::binary) << *GetParam().content;
    }
    const PyloSettings settings = readPyloSettings(path);
    EXPECT_EQ(settings.checkDocLevel, GetParam().checkDocLevel);
    EXPECT_EQ(settings.preView, GetParam().preView);
}

// A value such as "4x" or "1.5" is rejected whole instead of being cut to its leading number, and
// 99999999999 does not fit an int, so the defaults apply. The explicit length of the binary case
// is needed because a C string would end at its first zero byte. GoogleTest requires the case
// names to be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadSettings,
    ::testing::Values(
        ReadCase { "NoFile", std::nullopt, 3, 1 }, ReadCase { "EmptyFile", "", 3, 1 },
        ReadCase { "BothKeys", "[Pylo]\nCheckDocLevel=5\nPreView=0\n", 5, 0 },
        ReadCase { "NamesWithoutCaseAndBlanks", "[ pylo ]\r\n  checkdoclevel = 2 \r\nPREVIEW=\t0\r\n", 2, 0 },
        ReadCase { "OneKeyMissing", "[Pylo]\nPreView=0\n", 3, 0 },
        ReadCase { "NotIntegers", "[Pylo]\nCheckDocLevel=abc\nPreView=1.5\n", 3, 1 },
        ReadCase { "TrailingGarbage", "[Pylo]\nCheckDocLevel=4x\nPreView=\n", 3, 1 },
        ReadCase { "OutOfIntRange", "[Pylo]\nCheckDocLevel=99999999999\n", 3, 1 },
        ReadCase { "SignsKeptAsStored", "[Pylo]\nCheckDocLevel=-2\nPreView=+2\n", -2, 2 },
        ReadCase { "KeysOfAnotherSection", "[Other]\nCheckDocLevel=1\n[Pylo]\nPreView=0\n", 3, 0 },
        ReadCase { "FirstOfTwoSectionsCounts", "[Pylo]\nCheckDocLevel=1\n[Pylo]\nCheckDocLevel=4\n", 1, 1 },
        ReadCase { "CommentedKey", "[Pylo]\n;CheckDocLevel=1\n", 3, 1 },
        ReadCase { "BinaryGarbage", std::string("\x00\xff\xfe[Py\x00lo]\n=\n[\n]]=[\x01", 18), 3, 1 }),
    [](const auto& testInfo) { return testInfo.param.name; });

TEST(ReadSettings, AnUnreadableFileGivesTheDefaults)
{
    test::TempDirectory directory;
    const std::string path = directory.file(kSettingsFileName);
    // A directory at the path exists but cannot be read as a file, whatever the user's
    // permissions.
    std::filesystem::create_directory(path);
    const PyloSettings settings = readPyloSettings(path);
    EXPECT_EQ(settings.checkDocLevel, 3);
    EXPECT_EQ(settings.preView, 1);
}

TEST(WriteSettings, CreatesFileSectionAndKeys)
{
    test::TempDirectory directory;
    const std::string path = directory.file(kSettingsFileName);
    writePyloSettings(path, { 5, 0 });
    EXPECT_EQ(readAll(path), "[Pylo]\nCheckDocLevel=5\nPreView=0\n");
    const PyloSettings back = readPyloSettings(path);
    EXPECT_EQ(back.checkDocLevel, 5);
    EXPECT_EQ(back.preView, 0);
}

TEST(WriteSettings, ChangesOnlyItsKeysAndKeepsTheRestOfTheFile)
{
    test::TempDirectory directory;
    const std::string path = directory.file(kSettingsFileName);
    std::ofstream(path) << "; written by hand\n[Window]\nLeft=10\n\n[pylo]\ncheckdoclevel = 2\nOther=x\n\n[Last]\nA=1";
    // The old "checkdoclevel = 2" line is replaced where it stands and takes the standard
    // spelling, while the [pylo] header stays as typed. PreView is new, so it goes after the
    // section's last key, before the blank line. The unterminated last line gains a newline.
    writePyloSettings(path, { 4, 1 });
    EXPECT_EQ(readAll(path),
              "; written by hand\n[Window]\nLeft=10\n\n[pylo]\nCheckDocLevel=4\nOther=x\nPreView=1\n\n[Last]\nA=1\n");
}

TEST(WriteSettings, AddsTheSectionAfterOtherSections)
{
    test::TempDirectory directory;
    const std::string path = directory.file(kSettingsFileName);
    std::ofstream(path) << "[Window]\nLeft=10\n";
    writePyloSettings(path, { 1, 1 });
    EXPECT_EQ(readAll(path), "[Window]\nLeft=10\n\n[Pylo]\nCheckDocLevel=1\nPreView=1\n");
}

TEST(WriteSettings, FailsWithTheFileNameWhereItCannotWrite)
{
    test::TempDirectory directory;
    const std::string path = directory.file(kSettingsFileName);
    std::filesystem::create_directory(path);
    try {
        writePyloSettings(path, { 2, 0 });
        FAIL() << "writing over a directory succeeded";
    } catch (const DataError& e) {
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
    // A missing parent directory is an error too; it is not created.
    EXPECT_THROW(writePyloSettings(directory.file("missing/Pylo.ini"), { 2, 0 }), DataError);
}

TEST(WriteSettings, LeavesAReadOnlyFileAsItWas)
{
    if (!test::privateMountsAvailable()) {
        GTEST_SKIP() << test::kNeedsPrivateMounts;
    }
    test::TempDirectory directory;
    const std::string path = directory.file(kSettingsFileName);
    std::ofstream(path) << "[Pylo]\nCheckDocLevel=2\n";
    // Read-only for root as well: a read-only mount, seen only by a child process.
    const std::string written = test::inPrivateMounts({ test::readOnlyMount(path) }, [&] {
        // The result returns as a string, because an exception thrown in the child process would
        // not reach the test.
        try {
            writePyloSettings(path, { 5, 0 });
            return std::string("written");
        } catch (const DataError&) {
            return std::string("DataError");
        }
    });
    EXPECT_EQ(written, "DataError");
    // Read by the parent, outside the mount: the refused write must not have emptied or changed
    // the file.
    EXPECT_EQ(readAll(path), "[Pylo]\nCheckDocLevel=2\n");
}

TEST(CheckDocLevel, OutsideOneToFiveTheLoosestLevelApplies)
{
    // Values outside the range are not clamped to the nearest bound: 0 and -2 give 5, not 1.
    const std::pair<int, int> cases[] = { { 1, 1 }, { 3, 3 }, { 5, 5 }, { 0, 5 }, { 6, 5 }, { -2, 5 }, { 100, 5 } };
    for (const auto& [stored, level] : cases) {
        EXPECT_EQ(checkDocLevelFromSetting(stored), level) << "stored " << stored;
    }
}

} // namespace
} // namespace pylo::data
