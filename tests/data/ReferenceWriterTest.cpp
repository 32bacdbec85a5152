/*
 * Tests the writer that builds a reference database file, including extra columns the caller adds
 * to the known tables. A writer is constructed on a path, rows are filled by column index and
 * inserted, and finish completes the file before it is opened for reading. Bad column requests and
 * files that already have content are refused in the constructor with a DataError.
 */
#include "data/ReferenceWriter.h"

#include "TempDirectory.h"
#include "data/DataError.h"
#include "data/ReferenceDatabase.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace pylo::data {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::vector<std::string> columnsOf(const std::string& path, const std::string& table)
{
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    SQLite::Statement info(db, "SELECT name || ' ' || type FROM pragma_table_info(?)");
    info.bind(1, table);
    std::vector<std::string> columns;
    while (info.executeStep()) {
        columns.push_back(info.getColumn(0).getString());
    }
    return columns;
}

TEST(ReferenceWriter, ExtraColumnsFollowTheColumnsTheProgramReads)
{
    test::TempDirectory directory;
    const std::string path = directory.file("pylo.sqlite");
    {
        // One extra name is not ASCII and the other contains a space and double quotes, so both
        // work only if names are quoted as identifiers.
        ReferenceWriter writer(path, { { "kdctoclass", { { "备注", "TEXT" }, { "select \"x\"", "REAL" } } } });
        // The indexes used below follow this list, not the table: 0 is drugclass and 2 is
        // drugcode1, although the table stores drugcode1 first.
        auto& rows = writer.inserter("kdctoclass", { "drugclass", "select \"x\"", "drugcode1", "备注" });
        rows.setInteger(0, 7);
        rows.setReal(1, 0.5);
        rows.setInteger(2, 101);
        rows.setText(3, "甲");
        rows.insert();
        // Columns not set again are NULL; empty bytes are not.
        rows.setInteger(2, 102);
        // quote() later shows this empty blob as X'', which tells it from the NULL of the columns
        // left unset.
        rows.setBytes(3, "");
        rows.insert();
        writer.finish();
    }
    EXPECT_THAT(columnsOf(path, "kdctoclass"),
                ElementsAre("drugcode1 INTEGER", "drugclass INTEGER", "备注 TEXT", "select \"x\" REAL"));
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    SQLite::Statement rows(db,
                           "SELECT quote(drugcode1), quote(drugclass), quote(\"备注\"), quote(\"select \"\"x\"\"\") "
                           "FROM kdctoclass ORDER BY rowid");
    std::vector<std::string> values;
    while (rows.executeStep()) {
        for (int i = 0; i < 4; ++i) {
            values.push_back(rows.getColumn(i).getString());
        }
    }
    EXPECT_THAT(values, ElementsAre("101", "7", "'甲'", "0.5", "102", "NULL", "X''", "NULL"));
    // The normal reader must accept a file with extra columns and still find class 7 for drug 101.
    EXPECT_EQ(ReferenceDatabase(path).interactionClassesOf(101), std::vector<std::int32_t> { 7 });
}

TEST(ReferenceWriter, ExtraColumnsThatCannotBeMadeAreRefused)
{
    const struct
    {
        const char* name;
        ExtraColumns columns;
        const char* message;
    } cases[] = {
        { "unknown table", { { "kdc", { { "x", "TEXT" } } } }, "unknown reference table 'kdc'" },
        { "a column the program reads",
          { { "parclass", { { "DrugClass", "TEXT" } } } },
          "would have the column 'DrugClass' twice" },
        { "the same extra twice", { { "parclass", { { "x", "TEXT" }, { "X", "BLOB" } } } }, "column 'X' twice" },
        { "no name", { { "parclass", { { "", "TEXT" } } } }, "an extra column has no name" },
        { "another type", { { "parclass", { { "x", "TEXT, y TEXT" } } } }, "not INTEGER, REAL, TEXT or BLOB" },
        { "a table twice",
          { { "parclass", { { "x", "TEXT" } } }, { "PARCLASS", { { "y", "TEXT" } } } },
          "given twice" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case rules out an "exists already" error from a previous one.
        // Names are compared without case: DrugClass clashes with drugclass, X with x, and
        // PARCLASS with parclass. A type must be exactly one of the four words, so "TEXT, y TEXT"
        // is refused.
        test::TempDirectory directory;
        try {
            ReferenceWriter writer(directory.file("pylo.sqlite"), c.columns);
            ADD_FAILURE() << "no error";
        } catch (const DataError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.message));
        }
    }
}

// The atomic writer hands over an empty file it made; a file with anything in
// it is never written over.
TEST(ReferenceWriter, TakesAnEmptyFileAndRefusesOneWithContent)
{
    test::TempDirectory directory;
    const std::string empty = directory.file("empty.sqlite");
    std::ofstream(empty).flush();
    {
        ReferenceWriter writer(empty);
        writer.finish();
    }
    // A non-empty column list shows that the table was created even though no row was inserted.
    EXPECT_THAT(columnsOf(empty, "parclass"), ::testing::Not(::testing::IsEmpty()));

    const std::string full = directory.file("full.sqlite");
    std::ofstream(full) << "not a database";
    EXPECT_THAT([&] { ReferenceWriter writer(full); },
                ::testing::ThrowsMessage<DataError>(HasSubstr("exists already")));
    // The refusal must also leave the old bytes unchanged.
    std::ifstream kept(full);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "not a database");
}

} // namespace
} // namespace pylo::data
