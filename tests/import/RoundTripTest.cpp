// The demo reference database written out as Paradox tables and imported
// again screens exactly as the demo database itself.

#include "ImportCommand.h"
#include "ParadoxExport.h"
#include "ScreenRun.h"
#include "TempDirectory.h"
#include "data/ReferenceSchema.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace pylo::importer {
namespace {

// The build defines the macro as a string literal.
const std::string kDemoDataDirectory = PYLO_DEMO_DATA_DIR;

using CommandRun = test::ScreenRun;

CommandRun screen(const std::string& dataDirectory, std::vector<std::string> args, const std::string& input,
                  const test::TempDirectory& logDirectory)
{
    // The data directory goes in front of the command and its own arguments. The vector is a copy,
    // so the caller's review can be run a second time against the other directory.
    args.insert(args.begin(), { "--data", dataDirectory });
    return test::runScreen(logDirectory, std::move(args), input);
}

// Reads the sample and overrides its documentation level, so one file serves several cases. If the
// file cannot be opened, parse() throws and the test fails at once.
std::string sampleReview(int docLevel)
{
    std::ifstream file(std::string(PYLO_DEMO_SOURCE_DIR) + "/sample-review.json");
    nlohmann::json review = nlohmann::json::parse(file);
    review["docLevel"] = docLevel;
    return review.dump();
}

// Each review of the set with the finding kinds it must reach, so that the
// comparison cannot pass on empty output.
struct Review
{
    std::vector<std::string> args;
    // Passed to the program as its input; the group reviews send their JSON this way.
    std::string input;
    // Keys of the JSON output whose value must not be empty.
    std::vector<const char*> nonEmpty;
};

class RoundTripTest : public ::testing::Test
{
protected:
    // The export happens here and not in the constructor, because a derived fixture sets m_options
    // in its own constructor, which runs after this class's but before SetUp().
    void SetUp() override
    {
        std::filesystem::create_directory(tables());
        std::filesystem::create_directory(imported());
        test::exportReferenceDatabase(kDemoDataDirectory + "/pylo.sqlite", tables(), m_options);
        // Both strings are named variables because argv points into them until the command
        // returns.
        const std::string in = tables().string();
        const std::string out = (imported() / "pylo.sqlite").string();
        const char* argv[] = { "pylo-import", in.c_str(), out.c_str() };
        std::ostringstream stdOut;
        std::ostringstream stdErr;
        ASSERT_EQ(runImportCommand(3, argv, { stdOut, stdErr }), kImportOk) << stdErr.str();
    }

    std::filesystem::path tables() const { return m_directory.path() / "tables"; }
    std::filesystem::path imported() const { return m_directory.path() / "data"; }

    // The original tables hold neither duplicate-therapy nor dose rules: those checks are left out.
    static std::string withoutAddedChecks(const std::string& out)
    {
        // The ordered type keeps the keys as the program wrote them, so a change in their order
        // counts as a difference too.
        auto review = nlohmann::ordered_json::parse(out);
        for (const char* key : { "iDupCount", "duplicates", "iDoseCount", "dosing", "dosingNotChecked" }) {
            review.erase(key);
        }
        review["captions"].erase("TabSheet4");
        review["captions"].erase("TabSheet5");
        return review.dump(2);
    }

    void compareReviews()
    {
        const std::vector<Review> reviews = {
            { { "group" }, sampleReview(1), { "drugDrug", "drugFood", "reactions" } },
            { { "group" }, sampleReview(5), { "drugDrug", "reactions" } },
            { { "single", "--code", "101", "--doc-level", "1" }, "", { "drugDrug", "drugFood" } },
            { { "single", "--code", "101", "--doc-level", "4" }, "", { "drugDrug" } },
            { { "single", "--code", "176" }, "", { "reactions" } },
            { { "single", "--code", "178" }, "", { "reactions" } },
            { { "single", "--code", "160" }, "", { "reactions" } },
            { { "single", "--code", "196", "--doc-level", "1" }, "", { "drugFood" } },
        };
        for (const auto& review : reviews) {
            // For the single reviews the third argument is the drug code, giving for example
            // "single 101".
            SCOPED_TRACE(review.args[0] + (review.args.size() > 2 ? " " + review.args[2] : ""));
            const CommandRun demo = screen(kDemoDataDirectory, review.args, review.input, m_directory);
            const CommandRun copy = screen(imported().string(), review.args, review.input, m_directory);
            // Stops here on failure, since the output is parsed below.
            ASSERT_EQ(demo.exitCode, 0) << demo.err;
            EXPECT_EQ(copy.exitCode, 0) << copy.err;
            // The original tables carry no ATC codes: the duplicate-therapy part is the demo's own.
            EXPECT_EQ(withoutAddedChecks(copy.out), withoutAddedChecks(demo.out));
            const auto json = nlohmann::json::parse(demo.out);
            // Only the demo output is examined, as the copy has just been compared with it. A key
            // that is absent yields null, which counts as empty, so a misspelled kind fails as
            // well.
            for (const char* kind : review.nonEmpty) {
                EXPECT_FALSE(json[kind].empty()) << kind;
            }
        }
    }

    // Walks both databases in step, table by table, and compares the type and the text of each
    // value.
    void compareTables()
    {
        SQLite::Database demo(kDemoDataDirectory + "/pylo.sqlite", SQLite::OPEN_READONLY);
        SQLite::Database copy((imported() / "pylo.sqlite").string(), SQLite::OPEN_READONLY);
        for (const auto& table : data::referenceTables()) {
            SCOPED_TRACE(table.name);
            // Paradox keeps no empty texts: an empty text comes back as NULL.
            std::string columns;
            for (const auto& column : table.columns) {
                // Applied to both sides, nullif turns an empty text into NULL and leaves other
                // values alone.
                columns += std::string(columns.empty() ? "" : ", ") + "nullif(" + std::string(column.name) + ", '')";
            }
            const std::string sql = "SELECT " + columns + " FROM " + std::string(table.name) + " ORDER BY rowid";
            SQLite::Statement a(demo, sql);
            SQLite::Statement b(copy, sql);
            int rows = 0;
            while (a.executeStep()) {
                ASSERT_TRUE(b.executeStep()) << "row " << rows;
                for (int i = 0; i < a.getColumnCount(); ++i) {
                    // getString() gives the same result for the integer 1 and the text 1, so the
                    // types are compared separately.
                    EXPECT_EQ(a.getColumn(i).getType(), b.getColumn(i).getType()) << "row " << rows << " column " << i;
                    EXPECT_EQ(a.getColumn(i).getString(), b.getColumn(i).getString())
                        << "row " << rows << " column " << i;
                }
                ++rows;
            }
            // The copy must have no rows beyond those of the demo database.
            EXPECT_FALSE(b.executeStep());
            // Two empty tables would agree without proving anything.
            EXPECT_GT(rows, 0);
        }
    }

    // Read by SetUp(), so a change made in a test body comes too late.
    test::ParadoxExportOptions m_options;
    test::TempDirectory m_directory;
};

TEST_F(RoundTripTest, TextsInAlphaFieldsWhereTheyFitScreenAsTheDemoDatabase)
{
    // The tables come first: a difference there is reported by row and column, which is easier to
    // trace than a differing review.
    compareTables();
    compareReviews();
}

class RoundTripUpperCaseMemoTest : public RoundTripTest
{
protected:
    // Set in the constructor so that the inherited SetUp() exports with these options.
    RoundTripUpperCaseMemoTest() { m_options = { .textsAsMemo = true, .upperCaseNames = true }; }
};

TEST_F(RoundTripUpperCaseMemoTest, AllTextsInMemoFieldsAndNamesInUpperCaseScreenAsTheDemoDatabase)
{
    // Shows that both options took effect: there is a memo file, and its name is in upper case.
    ASSERT_TRUE(std::filesystem::exists(tables() / "C_NAMETOKDC.MB"));
    compareTables();
    compareReviews();
}

} // namespace
} // namespace pylo::importer
