/*
 * Tests the SQLite file that holds the program's work tables: creating, opening and dropping them,
 * and removing the file. createTable replaces whatever table of that name an earlier run left,
 * while openTable only accepts one that has the required fields. Tests look at the result through
 * separate read-only connections, so they see what was really committed to the file. Several tests
 * keep a statement open on purpose, since an unfinished read blocks a drop.
 */
#include "data/WorkDatabase.h"

#include "TempDirectory.h"
#include "data/DataError.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace pylo::data {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// One column as SQLite reports it: name, declared type, NOT NULL.
struct Column
{
    std::string name;
    std::string type;
    // Defaults to false, so the expected lists below spell it out only for a required field.
    bool notNull = false;
    bool operator==(const Column&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Column.
// Without it, a failed comparison would print raw bytes.
void PrintTo(const Column& column, std::ostream* out)
{
    *out << column.name << ' ' << column.type << (column.notNull ? " NOT NULL" : "");
}

std::vector<Column> columnsOf(const std::string& path, const std::string& table)
{
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    // notnull needs the quotes because NOTNULL is an SQLite keyword.
    SQLite::Statement query(db, "SELECT name, type, \"notnull\" FROM pragma_table_info(?)");
    query.bind(1, table);
    std::vector<Column> columns;
    while (query.executeStep()) {
        columns.push_back(
            { query.getColumn(0).getString(), query.getColumn(1).getString(), query.getColumn(2).getInt() != 0 });
    }
    return columns;
}

int rowCount(const std::string& path, const std::string& table)
{
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    // A table name cannot be bound as a parameter, so it is joined into the statement.
    return db.execAndGet("SELECT count(*) FROM " + table).getInt();
}

class WorkDatabaseTest : public ::testing::Test
{
protected:
    test::TempDirectory directory;
    // Initialised from directory, which must therefore be declared first. The file itself does not
    // exist until a test creates it.
    std::string path = directory.file(kWorkDatabaseFileName);
};

struct TableCase
{
    const WorkTable* table;
    std::vector<Column> columns;
};

TEST_F(WorkDatabaseTest, CreatesTheSixTablesEmptyWithTheirFieldsInOrder)
{
    // Three of the print tables share this layout.
    const std::vector<Column> printed {
        { "sdrug", "TEXT" }, { "srate", "TEXT" }, { "sgrade", "TEXT" }, { "sdoc", "TEXT" }, { "scontent", "TEXT" }
    };
    const std::vector<TableCase> cases {
        { &tmpParTable(),
          { { "drugcode1", "INTEGER" },
            { "drugname", "TEXT", true },
            { "sParID", "TEXT" },
            { "spar", "TEXT" },
            { "sotherpar", "TEXT" } } },
        { &tmpInteTable(),
          { { "drugcode1", "INTEGER" }, { "drugname", "TEXT" }, { "iroute", "INTEGER" }, { "sroute", "TEXT" } } },
        { &tmpDDPrtTable(), printed },
        { &tmpDFPrtTable(), printed },
        { &tmpParPrtTable(), { { "sdrug", "TEXT" }, { "spardrug", "TEXT" }, { "ssymptom", "TEXT" } } },
        { &tmpDupPrtTable(), printed },
    };
    // An assertion that stops the test, because the loop indexes workTables() by the positions in
    // cases.
    ASSERT_EQ(workTables().size(), cases.size());
    WorkDatabase work(path);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string name(cases[i].table->name);
        SCOPED_TRACE(name);
        // Compares addresses: workTables() must point to the same objects that the accessor
        // functions return, in this order.
        EXPECT_EQ(workTables()[i], cases[i].table) << "creation order";
        work.createTable(*cases[i].table);
        EXPECT_THAT(columnsOf(path, name), ElementsAreArray(cases[i].columns));
        EXPECT_EQ(rowCount(path, name), 0);
        EXPECT_NO_THROW(work.openTable(*cases[i].table));
    }
}

TEST_F(WorkDatabaseTest, ReplacesATableLeftFromAnEarlierRun)
{
    {
        // Leaves two tables that do not fit: tmp_par with two of its five fields, and TMP_INTE
        // with an unrelated column and other letter case. The block closes this connection before
        // the work database opens the file.
        SQLite::Database leftover(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        leftover.exec("CREATE TABLE tmp_par (drugcode1 INTEGER, drugname TEXT)");
        leftover.exec("INSERT INTO tmp_par VALUES (101, '华法林')");
        leftover.exec("CREATE TABLE TMP_INTE (x TEXT)");
        leftover.exec("INSERT INTO TMP_INTE VALUES ('old')");
    }
    WorkDatabase work(path);
    EXPECT_THROW(work.openTable(tmpParTable()), DataError) << "the leftover lacks fields";
    work.createTable(tmpParTable());
    work.createTable(tmpInteTable());
    // The old rows must go along with the old layout, so both counts are 0.
    EXPECT_EQ(rowCount(path, "tmp_par"), 0);
    EXPECT_EQ(rowCount(path, "tmp_inte"), 0);
    EXPECT_EQ(columnsOf(path, "tmp_par").size(), 5U);
    EXPECT_EQ(columnsOf(path, "tmp_inte").size(), 4U);
    EXPECT_NO_THROW(work.openTable(tmpInteTable()));
}

TEST_F(WorkDatabaseTest, OnlyTheHistoryListRequiresADrugName)
{
    WorkDatabase work(path);
    work.createTable(tmpParTable());
    work.createTable(tmpInteTable());
    // The statement runs directly on the SQLiteCpp connection, so the failure is that library's
    // exception and not a DataError.
    EXPECT_ANY_THROW(work.database().exec("INSERT INTO tmp_par (drugcode1) VALUES (1)"));
    EXPECT_NO_THROW(work.database().exec("INSERT INTO tmp_inte (drugcode1) VALUES (1)"));
}

TEST_F(WorkDatabaseTest, DropsTablesWhateverTheLetterCase)
{
    WorkDatabase work(path);
    work.createTable(tmpInteTable());
    work.createTable(tmpParTable());
    work.dropTable("tmp_Inte");
    // Dropped as tmp_Inte and looked up as tmp_inte; SQLite table names ignore ASCII case, and
    // hasTable has to do the same.
    EXPECT_FALSE(work.hasTable("tmp_inte"));
    EXPECT_TRUE(work.hasTable("TMP_PAR"));
}

TEST_F(WorkDatabaseTest, DroppingAMissingTableFailsWithItsName)
{
    WorkDatabase work(path);
    try {
        work.dropTable("tmp_ddprt");
        FAIL() << "dropping a missing table succeeded";
    } catch (const DataError& e) {
        EXPECT_THAT(e.what(), HasSubstr("tmp_ddprt"));
    }
}

TEST_F(WorkDatabaseTest, AStatementStillReadingKeepsTablesFromBeingDropped)
{
    WorkDatabase work(path);
    for (const WorkTable* table : workTables()) {
        work.createTable(*table);
    }
    work.database().exec("INSERT INTO tmp_par (drugname) VALUES ('青霉素'), ('头孢')");
    SQLite::Statement reading(work.database(), "SELECT drugname FROM tmp_par");
    // After one step the statement stands on a row and stays active until it is reset or has run
    // to its end.
    ASSERT_TRUE(reading.executeStep());
    EXPECT_THROW(work.dropTable("tmp_par"), DataError);
    EXPECT_THROW(work.dropTable("tmp_ddprt"), DataError) << "SQLite drops nothing while a statement reads";
    EXPECT_TRUE(work.hasTable("tmp_par"));
    // Ends the read without destroying the statement, after which the same drops succeed on the
    // same connection.
    reading.reset();
    EXPECT_NO_THROW(work.dropTable("tmp_par"));
    EXPECT_NO_THROW(work.dropTable("tmp_ddprt"));
}

TEST_F(WorkDatabaseTest, AnotherConnectionReadingKeepsTablesFromBeingDropped)
{
    WorkDatabase work(path);
    work.createTable(tmpInteTable());
    work.database().exec("INSERT INTO tmp_inte (drugname) VALUES ('华法林')");
    // A second connection to the same file. Its unfinished read holds a shared lock, which keeps
    // the drop from being written.
    SQLite::Database other(path, SQLite::OPEN_READONLY);
    SQLite::Statement reading(other, "SELECT drugname FROM tmp_inte");
    ASSERT_TRUE(reading.executeStep());
    EXPECT_THROW(work.dropTable("tmp_inte"), DataError);
    // Releases the lock, so the drop can simply be tried again.
    reading.reset();
    EXPECT_NO_THROW(work.dropTable("tmp_inte"));
}

TEST_F(WorkDatabaseTest, ALeftoverViewOfTheSameNameMakesCreationFail)
{
    {
        SQLite::Database leftover(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // Tables and views share one set of names in SQLite, and DROP TABLE does not remove a
        // view, so the name stays taken.
        leftover.exec("CREATE VIEW tmp_dfprt AS SELECT 1 AS one");
    }
    WorkDatabase work(path);
    try {
        work.createTable(tmpDFPrtTable());
        FAIL() << "creation succeeded over a view";
    } catch (const DataError& e) {
        EXPECT_THAT(e.what(), HasSubstr("tmp_dfprt"));
    }
    // The failed creation must leave the connection usable for other tables.
    EXPECT_NO_THROW(work.createTable(tmpParPrtTable()));
}

TEST_F(WorkDatabaseTest, OpeningFailsClearlyWhereNoDatabaseCanBe)
{
    // Puts a directory where the file belongs; the next case uses a parent directory that does not
    // exist.
    std::filesystem::create_directory(path);
    EXPECT_THROW(WorkDatabase { path }, DataError);
    EXPECT_THROW(WorkDatabase { directory.file("missing/pylotmp.sqlite") }, DataError);
    const std::string foreign = directory.file("foreign.sqlite");
    std::ofstream(foreign) << "this is not a database, just text that is long enough to fill a header block";
    try {
        // SQLite does not read a file's header when it opens it, so the constructor has to access
        // the content for the error to appear here and not at the first later statement.
        WorkDatabase work(foreign);
        FAIL() << "a text file opened as a database";
    } catch (const DataError& e) {
        EXPECT_THAT(e.what(), HasSubstr(foreign));
    }
}

TEST_F(WorkDatabaseTest, LeavesNoJournalBesideTheFile)
{
    {
        WorkDatabase work(path);
        work.createTable(tmpParTable());
        // In the middle of a write, where a journal file would stand.
        SQLite::Transaction transaction(work.database());
        work.database().exec("INSERT INTO tmp_par (drugname) VALUES ('x')");
        // The insert is still uncommitted here, so a rollback journal on disk would show up as a
        // second entry in the directory.
        for (const auto& entry : std::filesystem::directory_iterator(directory.path())) {
            EXPECT_EQ(entry.path().filename(), kWorkDatabaseFileName);
        }
        transaction.commit();
    }
    // Runs after the block has closed the connection, so nothing holds the file open when it is
    // removed.
    EXPECT_TRUE(WorkDatabase::removeFile(path));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(WorkDatabase::removeFile(path)) << "a missing file counts as removed";
}

} // namespace
} // namespace pylo::data
