// pylo-gendb run as a program: reproducible from its seed, of the sizes asked.

#include "FileContent.h"
#include "ReferenceGenerator.h"
#include "TempDirectory.h"
#include "data/ReferenceDatabase.h"
#include "engine/DoseRules.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

namespace pylo::gendb {
namespace {

// Runs the generator binary through the shell and judges it by its exit code and the file it
// leaves behind. Each test writes into its own temporary directory, then compares raw bytes,
// counts rows through SQLite, or loads the dose rules with the engine's own reader. The exit code
// has to be checked first, because the later steps rely on a finished database.
int runGenDb(const std::string& arguments)
{
    const int status = std::system((std::string(PYLO_GENDB_BINARY) + " " + arguments + " >/dev/null 2>&1").c_str());
    // The value from system() is a packed wait status, not an exit code. A run ended by a signal
    // becomes -1, which matches neither the 0 nor the 2 the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The leading space lets this be appended straight after a path or another option.
const std::string kSmall
    = " --drugs 60 --names 150 --classes 25 --interactions 400 --reaction-classes 6 --reaction-rows 50";

int rowsOf(const std::string& path, const std::string& table)
{
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    // A table name cannot be a bound parameter, so it is joined into the SQL.
    return db.execAndGet("SELECT COUNT(*) FROM " + table).getInt();
}

TEST(GenDbProgram, TheSameSeedGivesTheSameFileAndAnotherSeedAnother)
{
    test::TempDirectory directory;
    const std::string first = directory.file("first.sqlite");
    const std::string again = directory.file("again.sqlite");
    const std::string other = directory.file("other.sqlite");
    ASSERT_EQ(runGenDb(first + " --seed 7" + kSmall), 0);
    ASSERT_EQ(runGenDb(again + " --seed 7" + kSmall), 0);
    ASSERT_EQ(runGenDb(other + " --seed 8" + kSmall), 0);
    const std::string bytes = test::readAll(first);
    // Two empty files would also compare equal.
    ASSERT_GT(bytes.size(), 4096u);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both binary files.
    EXPECT_TRUE(bytes == test::readAll(again)) << "two runs with seed 7 differ";
    EXPECT_FALSE(bytes == test::readAll(other)) << "seeds 7 and 8 give the same file";
}

TEST(GenDbProgram, TablesHaveTheSizesAsked)
{
    test::TempDirectory directory;
    const std::string path = directory.file("sized.sqlite");
    ASSERT_EQ(runGenDb(path + kSmall), 0);
    EXPECT_EQ(rowsOf(path, "C_nametokdc"), 150);
    EXPECT_EQ(rowsOf(path, "interactions"), 400);
    EXPECT_EQ(rowsOf(path, "parmain"), 50);
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    EXPECT_EQ(db.execAndGet("SELECT COUNT(DISTINCT drugcode1) FROM C_nametokdc").getInt(), 60);
    // Only an upper bound, since a class without a row here is not counted.
    EXPECT_LE(db.execAndGet("SELECT COUNT(DISTINCT drugclass) FROM kdctoclass").getInt(), 25);
}

TEST(GenDbProgram, DoseRulesAreReadableAndNeverOverlap)
{
    test::TempDirectory directory;
    const std::string path = directory.file("doses.sqlite");
    ASSERT_EQ(runGenDb(path + kSmall + " --dose-rule-share 0.5"), 0);
    data::ReferenceDatabase db(path);
    const auto book = engine::DoseRuleBook::load(db);
    int drugsWithRules = 0;
    // The 60 must match --drugs in kSmall.
    for (std::int32_t code = kFirstDrugCode; code < kFirstDrugCode + 60; ++code) {
        SCOPED_TRACE(code);
        const auto& rules = book.rulesOf(code); // throws for a rule that cannot be read
        drugsWithRules += rules.empty() ? 0 : 1;
        for (std::size_t i = 0; i < rules.size(); ++i) {
            EXPECT_FALSE(book.textsOf(rules[i].ruleId).references.empty());
            // Visits each pair once: three rules give (1,0), (2,0), (2,1).
            for (std::size_t j = 0; j < i; ++j) {
                EXPECT_FALSE(engine::doseRulesOverlap(rules[i], rules[j])) << rules[i].ruleId << " " << rules[j].ruleId;
            }
        }
    }
    // A share of 0.5 over 60 drugs suggests about 30; 11 to 49 pass, while none or all fail.
    EXPECT_GT(drugsWithRules, 10);
    EXPECT_LT(drugsWithRules, 50);

    const std::string none = directory.file("none.sqlite");
    ASSERT_EQ(runGenDb(none + kSmall + " --dose-rule-share 0"), 0);
    EXPECT_EQ(rowsOf(none, "doserule"), 0);
}

TEST(GenDbProgram, BadSizesAreRefusedAndWriteNothing)
{
    test::TempDirectory directory;
    const std::string path = directory.file("refused.sqlite");
    for (const char* bad : { "--drugs 0", "--drugs -5", "--drugs many", "--classes 0", "--reaction-classes 0",
                             "--food-share 1.5", "--max-classes-per-drug 0", "--dose-rule-share 2" }) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(runGenDb(path + " " + bad), 2);
        // The path is shared by all the cases, so a file left by one would fail the later ones
        // too.
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

} // namespace
} // namespace pylo::gendb
