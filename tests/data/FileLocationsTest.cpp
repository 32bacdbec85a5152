/*
 * Checks where the program keeps its data, work database and settings, and under which name it
 * takes its instance lock. The choice is made by chooseFileLocations from plain inputs and a
 * callback that tells whether a directory exists, so most cases run without touching the disk. The
 * remaining tests use temporary directories to check the same choice on a real directory and the
 * making of a parent directory before a file is written.
 */
#include "data/FileLocations.h"

#include "TempDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>

namespace pylo::data {
namespace {

// A program directory /opt/p/bin/ and the directories that exist around it.
struct LocationCase
{
    const char* name;
    // Whether the program directory may be written. This alone does not decide the result: a
    // writable directory whose data is found in the installed place is not run in place.
    bool writable;
    // The only directories that exist for this case. Every other path is reported as missing.
    std::set<std::string> directories;
    std::string home;
    std::string xdgConfigHome;
    std::string xdgRuntimeDir;
    std::string xdgStateHome;
    // From here on the fields are expectations, while those above are inputs. The values below are
    // filled by position, so the order of the fields matters.
    bool inPlace;
    std::string dataDirectory;
    std::string workDatabase;
    std::string settingsFile;
    std::string lockName;
};

// Ends with a slash, because the expected paths are made by adding to it directly.
const char* const kProgram = "/opt/p/bin/";
const char* const kInstalled = "/opt/p/bin/../share/pylo/data/";

class ChooseFileLocations : public ::testing::TestWithParam<LocationCase>
{
};

// Compares all five results for each case, since they depend on each other: the lock name and the
// places of the two files follow from running in place or not.
TEST_P(ChooseFileLocations, FollowsTheLocationOrder)
{
    const LocationCase& c = GetParam();
    LocationInputs inputs;
    inputs.programDirectory = kProgram;
    inputs.programDirectoryWritable = c.writable;
    inputs.home = c.home;
    inputs.xdgConfigHome = c.xdgConfigHome;
    inputs.xdgRuntimeDir = c.xdgRuntimeDir;
    inputs.xdgStateHome = c.xdgStateHome;
    // Shows up only in the lock name of a program that does not run in place, which keeps the
    // locks of different users apart.
    inputs.userId = 1001;
    inputs.lockName = "Veltrane 2004";

    // The callback answers from the set of the case and compares exact text. The paths in the set
    // must therefore be spelled as the function asks for them, with the final slash and the
    // unresolved "..".
    const FileLocations locations
        = chooseFileLocations(inputs, [&](const std::string& path) { return c.directories.count(path) > 0; });

    EXPECT_EQ(locations.inPlace, c.inPlace);
    EXPECT_EQ(locations.dataDirectory, c.dataDirectory);
    EXPECT_EQ(locations.workDatabase, c.workDatabase);
    EXPECT_EQ(locations.settingsFile, c.settingsFile);
    EXPECT_EQ(locations.instanceLockName, c.lockName);
}

// The two spellings of a data directory next to the program. If both exist, the lower-case one is
// taken.
const std::string kBeside = std::string(kProgram) + "data/";
const std::string kUpper = std::string(kProgram) + "Data/";
// The lock name given in the test with the user id added, as expected whenever the program does
// not run in place.
const std::string kUserLock = "Veltrane 2004 uid 1001";

// Data beside the program is preferred to installed data. Running in place needs a writable
// program directory and no use of the installed data, and then the XDG values do not matter, as
// BuildTree shows with its runtime directory. Otherwise the work database goes below the runtime
// or state directory and the settings below the configuration directory, with defaults under the
// home directory. A value such as "cfg" has no leading slash and is treated as unset. "/state/"
// must not lead to a double slash.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChooseFileLocations,
    ::testing::Values(LocationCase { "BuildTree",
                                     true,
                                     { kBeside },
                                     "/home/u",
                                     "",
                                     "/run/user/1001",
                                     "",
                                     true,
                                     kBeside,
                                     "/opt/p/bin/pylotmp.sqlite",
                                     "/opt/p/bin/Pylo.ini",
                                     "Veltrane 2004" },
                      LocationCase { "PortableCopyWithUpperCaseData",
                                     true,
                                     { kUpper },
                                     "/home/u",
                                     "",
                                     "",
                                     "",
                                     true,
                                     kUpper,
                                     "/opt/p/bin/pylotmp.sqlite",
                                     "/opt/p/bin/Pylo.ini",
                                     "Veltrane 2004" },
                      LocationCase { "BothSpellingsTakeLowerCase",
                                     true,
                                     { kBeside, kUpper },
                                     "/home/u",
                                     "",
                                     "",
                                     "",
                                     true,
                                     kBeside,
                                     "/opt/p/bin/pylotmp.sqlite",
                                     "/opt/p/bin/Pylo.ini",
                                     "Veltrane 2004" },
                      LocationCase { "ReadOnlyInstallWithRuntimeDirectory",
                                     false,
                                     { kInstalled },
                                     "/home/u",
                                     "",
                                     "/run/user/1001",
                                     "",
                                     false,
                                     kInstalled,
                                     "/run/user/1001/pylo/pylotmp.sqlite",
                                     "/home/u/.config/pylo/Pylo.ini",
                                     kUserLock },
                      LocationCase { "ReadOnlyInstallWithoutRuntimeDirectory",
                                     false,
                                     { kInstalled },
                                     "/home/u",
                                     "",
                                     "",
                                     "",
                                     false,
                                     kInstalled,
                                     "/home/u/.local/state/pylo/pylotmp.sqlite",
                                     "/home/u/.config/pylo/Pylo.ini",
                                     kUserLock },
                      LocationCase { "XdgDirectoriesWin",
                                     false,
                                     { kInstalled },
                                     "/home/u",
                                     "/cfg",
                                     "",
                                     "/state/",
                                     false,
                                     kInstalled,
                                     "/state/pylo/pylotmp.sqlite",
                                     "/cfg/pylo/Pylo.ini",
                                     kUserLock },
                      LocationCase { "RelativeXdgValuesAreIgnored",
                                     false,
                                     { kInstalled },
                                     "/home/u",
                                     "cfg",
                                     "run",
                                     "state",
                                     false,
                                     kInstalled,
                                     "/home/u/.local/state/pylo/pylotmp.sqlite",
                                     "/home/u/.config/pylo/Pylo.ini",
                                     kUserLock },
                      LocationCase { "ReadOnlyPortableCopyKeepsItsData",
                                     false,
                                     { kBeside, kInstalled },
                                     "/home/u",
                                     "",
                                     "/run/u",
                                     "",
                                     false,
                                     kBeside,
                                     "/run/u/pylo/pylotmp.sqlite",
                                     "/home/u/.config/pylo/Pylo.ini",
                                     kUserLock },
                      // Installed into a prefix the user may write, such as ~/.local: still an installed program.
                      LocationCase { "WritableInstalledTree",
                                     true,
                                     { kInstalled },
                                     "/home/u",
                                     "",
                                     "/run/u",
                                     "",
                                     false,
                                     kInstalled,
                                     "/run/u/pylo/pylotmp.sqlite",
                                     "/home/u/.config/pylo/Pylo.ini",
                                     kUserLock },
                      // No data anywhere: the start-up reports the place a build uses.
                      LocationCase { "NoDataAnywhere",
                                     true,
                                     {},
                                     "/home/u",
                                     "",
                                     "",
                                     "",
                                     true,
                                     kBeside,
                                     "/opt/p/bin/pylotmp.sqlite",
                                     "/opt/p/bin/Pylo.ini",
                                     "Veltrane 2004" },
                      LocationCase { "NoDataInReadOnlyDirectory",
                                     false,
                                     {},
                                     "/home/u",
                                     "",
                                     "",
                                     "",
                                     false,
                                     kBeside,
                                     "/home/u/.local/state/pylo/pylotmp.sqlite",
                                     "/home/u/.config/pylo/Pylo.ini",
                                     kUserLock }),
    [](const ::testing::TestParamInfo<LocationCase>& param) { return std::string(param.param.name); });

// Uses the real file system and environment. With data beside a writable program the result should
// not depend on the user's XDG variables, so none are set here.
TEST(CurrentFileLocations, RunsInPlaceInAWritableDirectoryWithData)
{
    test::TempDirectory program;
    std::filesystem::create_directory(program.path() / "data");
    const FileLocations locations = currentFileLocations(program.path().string(), "lock");
    EXPECT_TRUE(locations.inPlace);
    // The program directory is passed as the path object gives it, and the data directory still
    // has to come back with a slash at its end.
    EXPECT_EQ(locations.dataDirectory, program.file("data") + "/");
    EXPECT_EQ(locations.workDatabase, program.file("pylotmp.sqlite"));
    // Running in place leaves the lock name as it was given, without a user id.
    EXPECT_EQ(locations.instanceLockName, "lock");
}

// Two levels are missing at first, state and pylo, and one call has to make both. The file itself
// is not created.
TEST(MakeParentDirectory, MakesTheLastLevelOwnerOnly)
{
    test::TempDirectory root;
    const std::string file = root.file("state/pylo/pylotmp.sqlite");
    std::string error;
    // The later checks need the directory, so a failure ends the test and prints the reported
    // reason.
    ASSERT_TRUE(makeParentDirectory(file, error)) << error;
    struct stat status
    {
    };
    ASSERT_EQ(::stat(root.file("state/pylo").c_str(), &status), 0);
    // The mask drops the bits for the file type and keeps the permissions. Only the last directory
    // is checked; the mode of state above it is left open.
    EXPECT_EQ(status.st_mode & 0777, 0700U);
    // Present already: nothing to do.
    EXPECT_TRUE(makeParentDirectory(file, error)) << error;
}

// The error text must help the user find the place, so it is checked for the name of the path that
// stands in the way.
TEST(MakeParentDirectory, NamesTheDirectoryItCannotMake)
{
    test::TempDirectory root;
    // A file where a directory is wanted fails for root as well.
    {
        // The stream is a temporary, so the file exists and is closed before the loop starts.
        std::ofstream(root.file("blocker")) << "x";
    }
    // The first path has the plain file one level above the wanted directory, the second has it in
    // the very place of that directory. The second must fail although something of that name
    // already exists.
    for (const std::string& file : { root.file("blocker/pylo/Pylo.ini"), root.file("blocker/Pylo.ini") }) {
        SCOPED_TRACE(file);
        // Fresh for each path, so a message from the first cannot satisfy the check for the
        // second.
        std::string error;
        EXPECT_FALSE(makeParentDirectory(file, error));
        EXPECT_NE(error.find("blocker"), std::string::npos) << error;
    }
}

} // namespace
} // namespace pylo::data
