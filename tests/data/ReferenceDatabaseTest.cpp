/*
 * Verifies how the reference database is opened and queried, using small files built for each
 * test. Opening checks that the file exists, is a database and has the required tables and
 * columns, and the tests match the error text for each defect. The query tests fill a
 * FixtureDatabase first and then call open, whose result answers lookups by key. Rows are stored
 * in a deliberately mixed order, so the expected lists tell row order from value order.
 */
#include "data/ReferenceDatabase.h"

#include "FixtureDatabase.h"
#include "TempDirectory.h"
#include "data/DataError.h"
#include "data/Descrambler.h"
#include "data/ExePath.h"

#include <SQLiteCpp/Database.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace pylo::data {
namespace {

using test::FixtureDatabase;
using test::InteractionRowValues;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Reduces an attempt to open to one string, the DataError message or "opened", so success and
// failure can be matched the same way. The database is closed again before the function returns.
std::string openError(const std::string& path)
{
    try {
        ReferenceDatabase db(path);
    } catch (const DataError& e) {
        return e.what();
    }
    return "opened";
}

TEST(ReferenceDatabaseOpen, MissingFileIsAClearError)
{
    test::TempDirectory directory;
    const std::string path = directory.file("pylo.sqlite");
    EXPECT_THAT(openError(path), HasSubstr(path + " does not exist"));
}

TEST(ReferenceDatabaseOpen, AFileThatIsNotADatabaseIsAClearError)
{
    test::TempDirectory directory;
    const std::string path = directory.file("pylo.sqlite");
    std::ofstream(path) << "This is a text file, long enough to have a header of one hundred bytes or more so "
                           "that SQLite reads it and finds no database header at all.";
    EXPECT_THAT(openError(path), HasSubstr("not a database"));
}

TEST(ReferenceDatabaseOpen, NamesAMissingTable)
{
    test::TempDirectory directory;
    const std::string path = directory.file("pylo.sqlite");
    {
        // The table has one of its columns, so the error must name the missing drugcode2. Once the
        // table is dropped, the same file must be reported as lacking the table itself.
        SQLite::Database db(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("CREATE TABLE C_nametokdc (drugcode1 INTEGER)");
    }
    EXPECT_THAT(openError(path), HasSubstr("has no column 'drugcode2'"));
    {
        SQLite::Database db(path, SQLite::OPEN_READWRITE);
        db.exec("DROP TABLE C_nametokdc");
    }
    EXPECT_THAT(openError(path), HasSubstr("table 'C_nametokdc' is missing"));
}

TEST(ReferenceDatabaseOpen, NamesAMissingColumnAndMatchesNamesWithoutCase)
{
    FixtureDatabase fixture;
    // Called for the file it leaves behind: the ALTER statements below need parmain to exist with
    // its full set of columns.
    fixture.open();
    {
        SQLite::Database db(fixture.path(), SQLite::OPEN_READWRITE);
        // Only the letter case of the name changes, which must not count as a missing column.
        db.exec("ALTER TABLE parmain RENAME COLUMN symptom4 TO SYMPTOM4");
    }
    EXPECT_EQ(openError(fixture.path()), "opened");
    {
        SQLite::Database db(fixture.path(), SQLite::OPEN_READWRITE);
        db.exec("ALTER TABLE parmain DROP COLUMN SYMPTOM4");
    }
    EXPECT_THAT(openError(fixture.path()), HasSubstr("table 'parmain' has no column 'symptom4'"));
}

TEST(ReferenceDatabaseRows, RowsOfAKeyComeInRowOrderNotValueOrder)
{
    FixtureDatabase fixture;
    // Class 1 gets 30, 10, 20 with a row of another key in between, so an index that returned
    // values sorted would give 10, 20, 30 and fail.
    fixture.drugClass(1, 30).drugClass(2, 5).drugClass(1, 10).drugClass(1, 20);
    fixture.interaction({ .class1 = 3, .class2 = 9, .type = "F" })
        .interaction({ .class1 = 3, .class2 = 4, .type = "D" })
        .interaction({ .class1 = 4, .class2 = 1 })
        .interaction({ .class1 = 3, .class2 = 4, .type = "X" });
    auto db = fixture.open();
    EXPECT_THAT(db->interactionClassesOf(1), ElementsAre(30, 10, 20));
    EXPECT_THAT(db->interactionClassesOf(99), ElementsAre());

    const auto rows = db->interactionsOfClass(3);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].drugclass2, 9);
    EXPECT_EQ(rows[1].interactiontype, "D");
    EXPECT_EQ(rows[2].interactiontype, "X");
    // The first row of a key is the earliest stored one.
    EXPECT_EQ(db->firstInteraction(3, 4)->interactiontype, "D");
    // A row for (4, 1) exists, but the key is ordered, so (1, 4) finds nothing.
    EXPECT_FALSE(db->firstInteraction(1, 4).has_value());
}

TEST(ReferenceDatabaseRows, DocumentationLevelLooksAtEveryRowOfTheKey)
{
    FixtureDatabase fixture;
    fixture.interaction({ .class1 = 1, .class2 = 2, .documentation = "2" })
        .interaction({ .class1 = 1, .class2 = 2, .documentation = "4" })
        .interaction({ .class1 = 3, .class2 = 4, .documentation = "" })
        .interaction({ .class1 = 5, .class2 = 6, .documentation = "x" });
    auto db = fixture.open();
    // The rows of (1, 2) hold "2" and "4": the second one satisfies a limit of 4, and neither
    // reaches 5.
    EXPECT_TRUE(db->interactionDocumentedAtLeast(1, 2, 4));
    EXPECT_FALSE(db->interactionDocumentedAtLeast(1, 2, 5));
    // An empty level is not read as 0, so it fails even the limit 0; the "x" of the next key does
    // not count as a number either.
    EXPECT_FALSE(db->interactionDocumentedAtLeast(3, 4, 0));
    EXPECT_FALSE(db->interactionDocumentedAtLeast(5, 6, 1));
    EXPECT_FALSE(db->interactionDocumentedAtLeast(7, 8, 1));
}

TEST(ReferenceDatabaseRows, PairTextsAreDescrambledAndMatchTheTypeWithoutCase)
{
    FixtureDatabase fixture;
    fixture.interactionText(1, 2, "war", "小心@A@")
        .interactionText(1, 2, "WAR", "second")
        .interactionText(2, 1, "CN1", "reversed key")
        .reactionText(1, 2, "DIS", "讨论");
    auto db = fixture.open();
    EXPECT_EQ(db->readPairText(PairTextTable::InteractionText, 1, 2, "WAR"), "second"); // "WAR" sorts before "war"
    // CN1 is stored under (2, 1) only. The type ignores letter case, but the two codes are not
    // swapped to find a match.
    EXPECT_EQ(db->readPairText(PairTextTable::InteractionText, 1, 2, "Cn1"), std::nullopt);
    EXPECT_EQ(db->readPairText(PairTextTable::InteractionText, 2, 1, "cn1"), "reversed key");
    EXPECT_EQ(db->readPairText(PairTextTable::ReactionText, 1, 2, "DIS"), "讨论");
    EXPECT_EQ(db->readPairText(PairTextTable::InteractionText, 1, 2, "DIS"), std::nullopt);
}

TEST(ReferenceDatabaseRows, StoredBytesThatAreNotGbkDecodeToReplacementCharacters)
{
    FixtureDatabase fixture;
    // The invalid bytes are scrambled before storing, so descrambling restores them and the GBK
    // decoding has to deal with them. Each FF byte becomes one U+FFFD, and the ASCII text after
    // them survives.
    fixture.storedInteractionText(1, 2, "WAR",
                                  scramble("\xFF\xFF"
                                           "ok"));
    auto db = fixture.open();
    EXPECT_EQ(db->readPairText(PairTextTable::InteractionText, 1, 2, "WAR"),
              "\xEF\xBF\xBD\xEF\xBF\xBD"
              "ok");
}

TEST(ReferenceDatabaseRows, RelatedDrugsAreMainNamesOfThePairInNameRowOrder)
{
    FixtureDatabase fixture;
    fixture.relatedDrug(30, 1, 2).relatedDrug(10, 1, 2).relatedDrug(20, 1, 3);
    // The name rows put drug 10 before drug 30, the reverse of the relation rows, so the result is
    // A, B and not B, A. Drug 20 belongs to (1, 3), and the alias with "01" is no main name.
    fixture.mainName(10, "00", "A").mainName(10, "01", "A alias").mainName(20, "00", "C").mainName(30, "00", "B");
    auto db = fixture.open();
    EXPECT_THAT(db->relatedDrugNames(1, 2), ElementsAre("A", "B"));
    EXPECT_THAT(db->relatedDrugNames(2, 1), ElementsAre());
}

TEST(ReferenceDatabaseRows, FirstNameOfAKindInRowOrder)
{
    FixtureDatabase fixture;
    fixture.name(101, "E", "Warfarin").name(101, "C", "华法林").name(101, "C", "华法林钠");
    auto db = fixture.open();
    EXPECT_EQ(db->firstDrugName(101, "C"), "华法林");
    EXPECT_EQ(db->firstDrugName(101, "Y"), std::nullopt);
}

TEST(ExePath, IsTheDirectoryOfTheRunningProgramWithATrailingSlash)
{
    const std::string path = GetExePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.back(), '/');
    // The path is joined without adding a separator, and the check holds only while the test
    // program is called data_tests.
    EXPECT_TRUE(std::filesystem::exists(path + "data_tests"));
}

} // namespace
} // namespace pylo::data
