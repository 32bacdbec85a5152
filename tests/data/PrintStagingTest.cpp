/*
 * Exercises the staging of print rows in SQLite work tables: rows go in through one Stage call per
 * table, come back together from readRows, and leave through ClearPrintTable. The fixture gives
 * each test a fresh database with the work tables already created, so a test that needs a failure
 * drops a table itself. Stage and clear calls report failure by returning false, whereas readRows
 * throws DataError.
 */
#include "data/PrintStaging.h"

#include "TempDirectory.h"
#include "data/DataError.h"
#include "data/WorkDatabase.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sqlite3.h>

namespace pylo::data {
namespace {

using ::testing::ElementsAre;

class PrintStagingTest : public ::testing::Test
{
protected:
    PrintStagingTest()
        : work(directory.file("pylotmp.sqlite"))
    {
        for (const WorkTable* table : workTables()) {
            work.createTable(*table);
        }
    }

    // Declaration order matters: the directory must exist before work opens a file in it, and
    // staging refers to work, so it comes last and is destroyed first.
    test::TempDirectory directory;
    WorkDatabase work;
    PrintStaging staging { work };
};

TEST_F(PrintStagingTest, RowsComeBackInInsertionOrderPerTable)
{
    EXPECT_TRUE(staging.StageDDRow({ "2. B 和 C", "速现", "严重", "确证，已充分证实", "    text two" }));
    EXPECT_TRUE(staging.StageDFRow({ "1. A 和 酒", "迟现", "中等", "不确定，仅见报道", "  food" }));
    EXPECT_TRUE(staging.StageDDRow({ "1. A 和 B", "迟现", "轻微", "确证，未充分证实", "    text one" }));
    EXPECT_TRUE(staging.StageParRow({ "1. A", "青霉素", "药疹;" }));
    EXPECT_TRUE(staging.StageDupRow({ "1. A 和 D", "无", "严重", "确证，已充分证实", "相同成分：甲" }));

    const PrintRows rows = staging.readRows();
    ASSERT_EQ(rows.drugDrug.size(), 2U);
    EXPECT_EQ(rows.drugDrug[0].sdrug, "2. B 和 C");
    EXPECT_EQ(rows.drugDrug[1].scontent, "    text one");
    EXPECT_THAT(rows.drugFood,
                ElementsAre(InteractionPrintRow { "1. A 和 酒", "迟现", "中等", "不确定，仅见报道", "  food" }));
    EXPECT_THAT(rows.reactions, ElementsAre(ReactionPrintRow { "1. A", "青霉素", "药疹;" }));
    EXPECT_THAT(rows.duplicates,
                ElementsAre(InteractionPrintRow { "1. A 和 D", "无", "严重", "确证，已充分证实", "相同成分：甲" }));
}

TEST_F(PrintStagingTest, ClearEmptiesOnlyTheNamedStagingTable)
{
    staging.StageDDRow({ "1. A 和 B", "", "", "", "" });
    staging.StageParRow({ "1. A", "", "" });
    // The upper-case name must reach the table that is otherwise spelled tmp_ddprt.
    EXPECT_TRUE(staging.ClearPrintTable("TMP_DDPRT"));
    const PrintRows rows = staging.readRows();
    EXPECT_TRUE(rows.drugDrug.empty());
    EXPECT_EQ(rows.reactions.size(), 1U);
}

TEST_F(PrintStagingTest, ClearRefusesAnyOtherTableName)
{
    // tmp_inte is a real work table holding one row, so a clear that wrongly ran would show as a
    // count of 0 below.
    work.database().exec("INSERT INTO tmp_inte (drugcode1, drugname, iroute, sroute) VALUES (1, 'A', 7, '')");
    for (const char* name : { "tmp_inte", "tmp_ddprt; delete from tmp_inte", "" }) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(staging.ClearPrintTable(name));
    }
    EXPECT_EQ(work.database().execAndGet("SELECT count(*) FROM tmp_inte").getInt(), 1);
}

TEST_F(PrintStagingTest, FailedStatementIsRolledBackAndLaterOnesStillWork)
{
    // With its table gone, both the insert and the clear must fail, while the other staging tables
    // stay usable.
    work.dropTable("tmp_dfprt");
    EXPECT_FALSE(staging.StageDFRow({ "1. A 和 酒", "", "", "", "" }));
    EXPECT_FALSE(staging.ClearPrintTable("tmp_dfprt"));
    // No transaction was left open by the failures.
    EXPECT_NE(sqlite3_get_autocommit(work.database().getHandle()), 0);
    EXPECT_TRUE(staging.StageDDRow({ "1. A 和 B", "", "", "", "" }));
    EXPECT_TRUE(staging.StageParRow({ "1. A", "", "" }));
    // readRows reads the food table too and throws when a staging table is missing, so it has to
    // exist again first.
    work.createTable(tmpDFPrtTable());
    const PrintRows rows = staging.readRows();
    EXPECT_EQ(rows.drugDrug.size(), 1U);
    EXPECT_EQ(rows.reactions.size(), 1U);
    EXPECT_TRUE(rows.drugFood.empty());
}

TEST_F(PrintStagingTest, UnreadableStagingTableThrowsNamingTheDatabase)
{
    work.dropTable("tmp_parprt");
    try {
        staging.readRows();
        FAIL() << "no error";
    } catch (const DataError& e) {
        EXPECT_THAT(e.what(), ::testing::HasSubstr("pylotmp.sqlite"));
    }
}

} // namespace
} // namespace pylo::data
