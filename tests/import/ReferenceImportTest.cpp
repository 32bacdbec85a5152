// The eleven reference tables imported from Paradox files into a new
// reference database.

#include "ReferenceImport.h"

#include "FileContent.h"
#include "FixtureDatabase.h"
#include "ImportError.h"
#include "ParadoxExport.h"
#include "ParadoxWriter.h"
#include "TempDirectory.h"
#include "data/Descrambler.h"
#include "data/GbkCodec.h"
#include "data/ReferenceDatabase.h"
#include "data/ReferenceSchema.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace pylo::importer {
namespace {

using test::ParadoxFieldDefinition;
using test::ParadoxTableWriter;
using test::ParadoxValue;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Two lower-case digits for each byte, high half first: 0x0A gives "0a". The length comes from the
// view, so zero bytes are shown as "00" and do not end the text.
std::string hex(std::string_view bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (char c : bytes) {
        // Where char is signed, a byte from 0x80 up is negative. Without the cast its shift would
        // give a negative index into digits.
        text += digits[static_cast<unsigned char>(c) >> 4];
        text += digits[static_cast<unsigned char>(c) & 15];
    }
    return text;
}

// Every row of the columns, each value with its storage class.
std::vector<std::string> rowsOf(const std::filesystem::path& database, const std::string& table,
                                const std::string& columns = "*")
{
    SQLite::Database db(database.string(), SQLite::OPEN_READONLY);
    // The table name is quoted here, but the column list goes in as given, so a caller must quote
    // unusual names itself. The rowid order makes the result depend on the order in which rows
    // were inserted.
    SQLite::Statement select(db, "SELECT " + columns + " FROM " + data::quoteIdentifier(table) + " ORDER BY rowid");
    std::vector<std::string> rows;
    while (select.executeStep()) {
        std::string row;
        for (int i = 0; i < select.getColumnCount(); ++i) {
            const SQLite::Column value = select.getColumn(i);
            row += i ? " | " : "";
            // The prefix keeps values apart that print alike: the integer 1 becomes "i:1" and the
            // text 1 becomes "t:1". An import that stored the right value in the wrong storage
            // class therefore fails the comparison.
            if (value.isNull()) {
                row += "NULL";
            } else if (value.isInteger()) {
                row += "i:" + std::to_string(value.getInt64());
            } else if (value.isFloat()) {
                row += "r:" + value.getString();
            } else if (value.isBlob()) {
                // Pointer and byte count are passed together, so a blob such as 01 00 02 is shown
                // whole as "b:010002".
                row += "b:"
                    + hex(std::string_view(static_cast<const char*>(value.getBlob()),
                                           static_cast<std::size_t>(value.getBytes())));
            } else {
                row += "t:" + value.getString();
            }
        }
        rows.push_back(row);
    }
    return rows;
}

// Names the schema's own columns in schema order, as "a, b, c". Selecting by this list compares
// two databases column by column, whatever further columns the imported table has.
std::string columnList(const data::TableDefinition& table)
{
    std::string columns;
    for (const auto& column : table.columns) {
        columns += (columns.empty() ? "" : ", ") + std::string(column.name);
    }
    return columns;
}

class ReferenceImportTest : public ::testing::Test
{
protected:
    ReferenceImportTest()
    {
        // The output gets a directory of its own, apart from the Paradox files, so that
        // leftovers() sees nothing but what an import put there.
        std::filesystem::create_directory(source());
        std::filesystem::create_directory(m_directory.path() / "out");
    }

    std::filesystem::path source() const { return m_directory.path() / "tables"; }
    std::filesystem::path output() const { return m_directory.path() / "out" / "pylo.sqlite"; }

    // A little of everything, in every table.
    static void fill(test::FixtureDatabase& fixture)
    {
        fixture.name(101, "C", "华法林").name(101, "E", "Warfarin").name(102, "C", "阿司匹林");
        fixture.row(
            "C_administrationroute",
            { { "adminroutedesc", data::textValue("未知/所有-ALL") }, { "activitycode", data::integerValue(7) } });
        fixture.drugClass(101, 1).drugClass(102, 2).drugClass(102, 0);
        fixture.interaction({ .class1 = 1, .class2 = 2, .side2 = 1 });
        fixture.interactionTexts(1, 2, "香豆素类", "水杨酸类");
        fixture.reactionClass(102, 4).reactionClass(102, 0).reaction(4, 4, 63).reaction(0, 0, 63);
        fixture.reactionText(4, 4, "CN1", "水杨酸类").reactionText(4, 4, "DIS", "讨论");
        fixture.ingredient(102, 0, 102).relatedDrug(102, 4, 4).mainName(102, "00", "阿司匹林");
    }

    // The fixture's tables written as Paradox files into source().
    std::string exportFixture(const test::ParadoxExportOptions& options = {})
    {
        test::FixtureDatabase fixture;
        fill(fixture);
        fixture.open();
        test::exportReferenceDatabase(fixture.path(), source(), options);
        // The fixture object ends with this call, so the tests compare against a copy that lives
        // as long as m_directory.
        m_fixtureCopy = m_directory.path() / "fixture.sqlite";
        // Some tests export more than once to restore damaged tables. Without overwrite_existing
        // the second copy would throw because the file is already there.
        std::filesystem::copy_file(fixture.path(), m_fixtureCopy, std::filesystem::copy_options::overwrite_existing);
        return m_fixtureCopy.string();
    }

    ImportOptions options() const
    {
        // Each call returns fresh options with replaceOutput and the callbacks at their defaults,
        // so a change made for one run does not reach the next.
        ImportOptions options;
        options.sourceDirectory = source();
        options.outputFile = output();
        return options;
    }

    // Runs an import that is expected to fail and returns its message, after checking the kind of
    // failure. A run that succeeds returns "imported", which matches none of the expected messages
    // and so fails the caller's assertion. Exceptions of other types pass through and fail the
    // test.
    std::string importError(const ImportOptions& options, ImportFailure kind = ImportFailure::BadInput)
    {
        try {
            importReferenceTables(options);
        } catch (const ImportError& e) {
            EXPECT_EQ(e.kind(), kind) << e.what();
            return e.what();
        }
        return "imported";
    }

    // Files of the output directory other than the output itself.
    std::vector<std::string> leftovers() const
    {
        // A temporary file that an import failed to rename or remove would appear in this list.
        // The output itself is skipped, so the check serves both successful and failed runs.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(output().parent_path())) {
            if (entry.path() != output()) {
                names.push_back(entry.path().filename().string());
            }
        }
        return names;
    }

    test::TempDirectory m_directory;
    // Empty until exportFixture() has run.
    std::filesystem::path m_fixtureCopy;
};

// Compares each imported table with the fixture it was exported from, then checks the summary, the
// index names and the reading of the new file through ReferenceDatabase.
TEST_F(ReferenceImportTest, EveryTableArrivesWithItsRowsInOrderAndItsIndexes)
{
    const std::string fixture = exportFixture();
    const auto summary = importReferenceTables(options());
    // The sizes must agree before the loop looks up each table by name. Together the two checks
    // show that the summary has one entry per table, without fixing its order.
    ASSERT_EQ(summary.size(), data::referenceTables().size());
    for (const auto& table : data::referenceTables()) {
        SCOPED_TRACE(table.name);
        const std::string columns = columnList(table);
        // Both databases are read with the same column list and in rowid order, so a changed row
        // order fails just as a changed value does.
        const auto expected = rowsOf(fixture, std::string(table.name), columns);
        EXPECT_EQ(rowsOf(output(), std::string(table.name), columns), expected);
        const auto entry = std::ranges::find(summary, std::string(table.name), &TableSummary::table);
        // Must stop the test here, since the lines below dereference the iterator.
        ASSERT_NE(entry, summary.end());
        EXPECT_EQ(entry->rows, expected.size());
        EXPECT_TRUE(entry->extraColumns.empty());
    }
    SQLite::Database db(output().string(), SQLite::OPEN_READONLY);
    for (const auto& table : data::referenceTables()) {
        for (const auto& index : table.indexes) {
            // SQLite lists its indexes in sqlite_master. The count has to be 1 for the name that
            // storedIndexName() derives from table and index.
            SQLite::Statement find(db, "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = ?");
            find.bind(1, data::storedIndexName(table, index));
            ASSERT_TRUE(find.executeStep());
            EXPECT_EQ(find.getColumn(0).getInt(), 1) << data::storedIndexName(table, index);
        }
    }
    data::ReferenceDatabase reference(output().string());
    // The fixture stored "水杨酸类" as the second text of the pair 1, 2, and it is read back under the
    // type "CN2". This also shows that the scrambled bytes can still be read as text after the
    // import.
    EXPECT_EQ(reference.readPairText(data::PairTextTable::InteractionText, 1, 2, "CN2"), "水杨酸类");
    EXPECT_EQ(reference.firstDrugName(101, "E"), "Warfarin");
    EXPECT_THAT(leftovers(), ::testing::IsEmpty());
}

TEST_F(ReferenceImportTest, FileAndFieldNamesMatchWithoutLetterCase)
{
    const std::string fixture = exportFixture({ .textsAsMemo = true, .upperCaseNames = true });
    // These two checks make sure the exporter really wrote upper-case names and a separate memo
    // file. Otherwise the comparisons below would pass without testing either.
    ASSERT_TRUE(std::filesystem::exists(source() / "KDCTOCLASS.DB"));
    ASSERT_TRUE(std::filesystem::exists(source() / "INTERACTION_TEXT.MB"));
    importReferenceTables(options());
    const std::string columns = columnList(data::referenceTable("interaction_text"));
    EXPECT_EQ(rowsOf(output(), "interaction_text", columns), rowsOf(fixture, "interaction_text", columns));
    EXPECT_EQ(rowsOf(output(), "kdctoclass", "drugcode1, drugclass"),
              rowsOf(fixture, "kdctoclass", "drugcode1, drugclass"));
}

// Every byte value a scrambled text can hold, and a text whose last stored
// bytes are blanks (0x20): the scrambled form of "华法林" and two blanks.
std::vector<std::string> storedTexts()
{
    // These 255 bytes exactly fill the widest Alpha field used below, so nothing is left over for
    // padding.
    std::string everyByte;
    for (int b = 1; b <= 255; ++b) {
        everyByte += static_cast<char>(b);
    }
    data::GbkCodec codec;
    // The three characters take six bytes in GBK, so the blanks are bytes seven and eight.
    // Scrambling turns the seventh into '@' and leaves the eighth as 0x20, which is the trailing
    // blank an import might wrongly trim.
    const std::string blanks = data::scramble(codec.encode("华法林  "));
    return { everyByte, blanks, "\x20", "" };
}

TEST_F(ReferenceImportTest, ScrambledTextsKeepEveryStoredByteInAlphaAndMemoFields)
{
    // Supplies the other ten tables, without which the import would stop before it reached the one
    // under test.
    exportFixture();
    const auto texts = storedTexts();
    // Pins the scrambled form. If scrambling changed, the text might no longer end in a blank and
    // the test would lose its point without failing.
    ASSERT_EQ(texts[1].back(), ' ');
    ASSERT_EQ(texts[1][texts[1].size() - 2], '@'); // a blank at position 7 is kept as '@'
    for (const auto type : { ParadoxType::Alpha, ParadoxType::Memo }) {
        SCOPED_TRACE(typeName(type));
        {
            // The inner block ends the writer before the import opens the same file.
            ParadoxTableWriter writer(source() / "interaction_text.DB",
                                      { { "drugclass1", ParadoxType::Long, 4 },
                                        { "drugclass2", ParadoxType::Long, 4 },
                                        { "texttype", ParadoxType::Alpha, 3 },
                                        { "c_text", type, type == ParadoxType::Alpha ? 255 : 20 } });
            for (std::size_t i = 0; i < texts.size(); ++i) {
                writer.addRow(
                    { std::int64_t { 1 }, std::int64_t { 2 }, std::string("T") + std::to_string(i), texts[i] });
            }
            writer.finish();
        }
        ImportOptions run = options();
        // The second pass finds the output of the first and would be refused without this.
        run.replaceOutput = true;
        importReferenceTables(run);
        // The texts are expected as blobs, byte for byte, because scrambled bytes are not valid
        // text in any encoding the reader could assume.
        EXPECT_THAT(
            rowsOf(output(), "interaction_text", "texttype, c_text"),
            ElementsAre("t:T0 | b:" + hex(texts[0]), "t:T1 | b:" + hex(texts[1]), "t:T2 | b:20", "t:T3 | NULL"));
        data::ReferenceDatabase reference(output().string());
        // Both trailing blanks come back, the one stored as '@' and the one stored as 0x20.
        EXPECT_EQ(reference.readPairText(data::PairTextTable::InteractionText, 1, 2, "T1"), "华法林  ");
        // Removes the memo file belonging to this pass. Where there is none, remove() returns
        // false and does not throw.
        std::filesystem::remove(source() / "interaction_text.MB");
    }
}

TEST_F(ReferenceImportTest, FieldsTheProgramDoesNotReadAreCarriedOver)
{
    exportFixture();
    const std::string remark = "\xB1\xB8\xD7\xA2"; // 备注
    {
        // The table mixes required and additional fields, in an order and letter case other than
        // the schema's. One name is in GBK bytes, "order" is an SQL keyword and the last contains
        // a quotation mark, so the import must both convert and quote names.
        ParadoxTableWriter writer(source() / "kdctoclass.DB",
                                  { { "DrugCode1", ParadoxType::Long, 4 },
                                    { remark, ParadoxType::Alpha, 10 },
                                    { "drugclass", ParadoxType::Short, 2 },
                                    { "weight", ParadoxType::Number, 8 },
                                    { "checked", ParadoxType::Logical, 1 },
                                    { "since", ParadoxType::Date, 4 },
                                    { "order", ParadoxType::Memo, 12 },
                                    { "pic\"ture", ParadoxType::Blob, 10 } });
        // The date is a count of days in which 1 is 1 January of the year 1, so 731581 is
        // 2004-01-01. The memo of size 12 has two bytes in the record, which sends its text to the
        // .MB file.
        writer.addRow({ std::int64_t { 101 }, std::string("\xBF\xB9\xC4\xFD"), std::int64_t { 1 }, 2.5,
                        std::int64_t { 1 }, std::int64_t { 731581 }, std::string("a memo longer than its two bytes"),
                        std::string("\x01\x00\x02", 3) });
        // An empty value in each field type but the key: all of them must arrive as NULL, not as
        // zero or an empty text.
        writer.addRow({ std::int64_t { 102 }, ParadoxValue {}, ParadoxValue {}, ParadoxValue {}, ParadoxValue {},
                        ParadoxValue {}, ParadoxValue {}, ParadoxValue {} });
        writer.finish();
    }
    const auto summary = importReferenceTables(options());
    const auto entry = std::ranges::find(summary, std::string("kdctoclass"), &TableSummary::table);
    ASSERT_NE(entry, summary.end());
    // Only fields outside the schema are listed, in file order and with their names converted to
    // UTF-8.
    EXPECT_THAT(entry->extraColumns, ElementsAre("备注", "weight", "checked", "since", "order", "pic\"ture"));

    SQLite::Database db(output().string(), SQLite::OPEN_READONLY);
    // The schema's columns come first under the schema's spelling, so "DrugCode1" is stored as
    // "drugcode1". The additional ones follow in file order, although one of them stood between
    // the two required fields.
    SQLite::Statement info(db, "SELECT name, type FROM pragma_table_info('kdctoclass')");
    std::vector<std::string> columns;
    while (info.executeStep()) {
        columns.push_back(info.getColumn(0).getString() + " " + info.getColumn(1).getString());
    }
    EXPECT_THAT(columns,
                ElementsAre("drugcode1 INTEGER", "drugclass INTEGER", "备注 TEXT", "weight REAL", "checked INTEGER",
                            "since TEXT", "order TEXT", "pic\"ture BLOB"));
    EXPECT_THAT(
        rowsOf(output(), "kdctoclass"),
        ElementsAre("i:101 | i:1 | t:抗凝 | r:2.5 | i:1 | t:2004-01-01 | t:a memo longer than its two bytes | b:010002",
                    "i:102 | NULL | NULL | NULL | NULL | NULL | NULL | NULL"));
}

TEST_F(ReferenceImportTest, TextsAreConvertedFromTheTablesCodePage)
{
    exportFixture();
    // Replaces only the name table, with the given code page in its header. The field is seven
    // bytes wide, which the cut name fills completely: three characters of two bytes and one lone
    // lead byte.
    const auto writeNames = [&](int codePage, const std::string& name) {
        ParadoxTableWriter writer(source() / "kdctoname.DB",
                                  { { "drugcode1", ParadoxType::Long, 4 },
                                    { "drugcode2", ParadoxType::Alpha, 2 },
                                    { "c_drugname", ParadoxType::Alpha, 7 } },
                                  { .codePage = codePage });
        writer.addRow({ std::int64_t { 102 }, std::string("00"), name });
        writer.addRow({ std::int64_t { 103 }, std::string(""), ParadoxValue {} });
        writer.finish();
    };
    // An empty given leaves the choice to the header, and a header of 0 is read as GBK. A given
    // value wins over the header: the same four bytes under 1252 would otherwise come out as
    // Western letters.
    const struct
    {
        const char* name;
        int codePage;
        std::optional<int> given;
        std::string stored;
        const char* imported;
    } cases[] = {
        { "GBK", 936, {}, "\xB0\xA2\xCB\xBE", "t:阿司" },
        { "no code page in the header", 0, {}, "\xB0\xA2\xCB\xBE", "t:阿司" },
        { "Western", 1252, {}, "caf\xE9", "t:café" },
        { "the header overruled", 1252, 936, "\xB0\xA2\xCB\xBE", "t:阿司" },
        // A name cut inside a character keeps what can be read.
        { "cut in a character", 936, {}, "\xB0\xA2\xCB\xBE\xC6\xA5\xC1", "t:阿司匹\xEF\xBF\xBD" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeNames(c.codePage, c.stored);
        ImportOptions run = options();
        // The output of the previous case is still in place.
        run.replaceOutput = true;
        run.codePage = c.given;
        importReferenceTables(run);
        // In the last case the lone byte 0xC1 becomes the replacement character U+FFFD, whose
        // UTF-8 form is EF BF BD, and the characters before it are kept.
        EXPECT_THAT(rowsOf(output(), "kdctoname"),
                    ElementsAre(std::string("i:102 | t:00 | ") + c.imported, "i:103 | NULL | NULL"));
    }
}

TEST_F(ReferenceImportTest, BadTablesAreNamedAndNothingIsWritten)
{
    exportFixture();
    // Two tables are removed to show that one message names them all, instead of stopping at the
    // first.
    std::filesystem::remove(source() / "parmain.DB");
    std::filesystem::remove(source() / "kdctoname.DB");
    EXPECT_THAT(importError(options()), HasSubstr("missing reference table(s) parmain.DB, kdctoname.DB"));
    EXPECT_FALSE(std::filesystem::exists(output()));
    EXPECT_THAT(leftovers(), ::testing::IsEmpty());

    // Writes the removed tables again, so that the next failure has a single cause.
    exportFixture();
    // The two names differ in letter case only, which takes a file system that tells them apart.
    // Since names match without case, the import cannot choose and must refuse.
    std::filesystem::copy_file(source() / "parmain.DB", source() / "ParMain.db");
    EXPECT_THAT(importError(options()), HasSubstr("both ParMain.db and parmain.DB could be parmain.DB"));
    // Left in place, this second file would be reported in the checks that follow.
    std::filesystem::remove(source() / "ParMain.db");

    // Writes a table with fields but no rows. The errors expected below come from the field list
    // alone.
    const auto rewrite = [&](const std::string& file, std::vector<ParadoxFieldDefinition> fields) {
        ParadoxTableWriter writer(source() / file, std::move(fields));
        writer.finish();
    };
    // A required column is missing here. The misspelled field is acceptable in itself, as an
    // additional column, so the message is about drugclass.
    rewrite("kdctoclass.DB", { { "drugcode1", ParadoxType::Long, 4 }, { "drugklass", ParadoxType::Long, 4 } });
    EXPECT_THAT(importError(options()), HasSubstr("kdctoclass.DB: table kdctoclass has no field drugclass"));
    rewrite("kdctoclass.DB",
            { { "drugcode1", ParadoxType::Long, 4 },
              { "drugclass", ParadoxType::Long, 4 },
              { "DRUGCLASS", ParadoxType::Long, 4 } });
    EXPECT_THAT(importError(options()), HasSubstr("the fields drugclass and DRUGCLASS both stand for drugclass"));
    // Here the clash is between two additional fields. SQLite compares column names without letter
    // case, so one table could not hold both.
    rewrite("kdctoclass.DB",
            { { "drugcode1", ParadoxType::Long, 4 },
              { "drugclass", ParadoxType::Long, 4 },
              { "note", ParadoxType::Alpha, 4 },
              { "Note", ParadoxType::Alpha, 4 } });
    EXPECT_THAT(importError(options()), HasSubstr("the fields note and Note have the same name"));
    // Restores kdctoclass.DB, which would otherwise still be the table reported.
    exportFixture();
    rewrite("partext.DB",
            { { "drugclass1", ParadoxType::Long, 4 },
              { "drugclass2", ParadoxType::Long, 4 },
              { "texttype", ParadoxType::Alpha, 3 },
              { "c_text", ParadoxType::Long, 4 } });
    EXPECT_THAT(importError(options()), HasSubstr("partext.DB: field c_text is of type long integer"));
    EXPECT_FALSE(std::filesystem::exists(output()));
    EXPECT_THAT(leftovers(), ::testing::IsEmpty());
}

TEST_F(ReferenceImportTest, AnExistingOutputFileIsReplacedOnlyWhenAskedAndOnlyBySuccess)
{
    exportFixture();
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the import looks. It is no database, which makes an untouched file easy to tell from a new
    // one.
    std::ofstream(output()) << "the old database";
    EXPECT_THAT(importError(options()), HasSubstr("pylo.sqlite exists already; give --force to replace it"));
    EXPECT_EQ(test::readAll(output()), "the old database");

    // A table damaged half way: the import fails while writing.
    std::string damaged = test::readAll(source() / "partoingredient.DB");
    // One missing byte is enough: the last block is then shorter than the header promises.
    damaged.resize(damaged.size() - 1);
    std::ofstream(source() / "partoingredient.DB", std::ios::binary | std::ios::trunc) << damaged;
    ImportOptions replace = options();
    replace.replaceOutput = true;
    EXPECT_THAT(importError(replace), HasSubstr("partoingredient.DB: the file is truncated"));
    // The old file must survive although replacement was allowed, because only a complete import
    // may take its place.
    EXPECT_EQ(test::readAll(output()), "the old database");
    EXPECT_THAT(leftovers(), ::testing::IsEmpty());

    exportFixture();
    importReferenceTables(replace);
    // Opening the file as a database shows that the plain text has really been replaced.
    EXPECT_NO_THROW(data::ReferenceDatabase(output().string()));
    EXPECT_THAT(leftovers(), ::testing::IsEmpty());

    ImportOptions intoNowhere = options();
    // The directory is itself called "no such directory", which is why the expected message reads
    // so oddly.
    intoNowhere.outputFile = m_directory.path() / "no such directory" / "pylo.sqlite";
    EXPECT_THAT(importError(intoNowhere), HasSubstr("no such directory of the output file does not exist"));
    intoNowhere.outputFile = m_directory.path();
    EXPECT_THAT(importError(intoNowhere), HasSubstr("is a directory"));
}

TEST_F(ReferenceImportTest, ProgressIsReportedAndAnInterruptionLeavesNothing)
{
    exportFixture();
    {
        ParadoxTableWriter writer(source() / "kdctoclass.DB",
                                  { { "drugcode1", ParadoxType::Long, 4 }, { "drugclass", ParadoxType::Long, 4 } });
        // With 3000 rows the table passes the 1024-row mark twice, at 1024 and 2048, and ends
        // between marks.
        for (int i = 0; i < 3000; ++i) {
            writer.addRow({ std::int64_t { i }, std::int64_t { i % 7 } });
        }
        writer.finish();
    }
    std::vector<ImportProgress> reports;
    ImportOptions run = options();
    // With no waiting time between reports, their number depends on the rows and not on the speed
    // of the machine.
    run.progressInterval = std::chrono::milliseconds(0);
    run.onProgress = [&](const ImportProgress& progress) {
        reports.push_back(progress);
    };
    importReferenceTables(run);
    // Reports are due at 1024, 2048 and 3000 rows. The other tables have only a few rows each and
    // are expected to report nothing.
    ASSERT_GE(reports.size(), 3u);
    for (const auto& report : reports) {
        EXPECT_EQ(report.table, "kdctoclass");
        EXPECT_EQ(report.rowCount, 3000u);
        EXPECT_GT(report.rowsPerSecond, 0.0);
    }
    EXPECT_EQ(reports.front().rowsDone, 1024u);
    EXPECT_EQ(reports.back().rowsDone, 3000u);
    EXPECT_EQ(rowsOf(output(), "kdctoclass").size(), 3000u);

    // Stopped while the tables are checked (asked once per table), after the
    // first table, while kdctoclass is copied (asked every 1024 rows), after
    // it, and after the indexes are made, just before the file is renamed.
    std::filesystem::remove(output());
    run.onProgress = nullptr;
    // A full run asks 25 times: 11 checks, 11 times after a table, twice within kdctoclass and
    // once before the rename. Adding a table or changing the row count shifts these numbers.
    for (int stopAt : { 1, 11, 12, 14, 16, 25 }) {
        SCOPED_TRACE(stopAt);
        int asked = 0;
        // Set anew in each round because it refers to that round's counter.
        run.cancelled = [&] {
            return ++asked == stopAt;
        };
        EXPECT_THAT(importError(run, ImportFailure::Cancelled), HasSubstr("interrupted"));
        // Once told to stop, the import must not ask again.
        EXPECT_EQ(asked, stopAt);
        EXPECT_FALSE(std::filesystem::exists(output()));
        EXPECT_THAT(leftovers(), ::testing::IsEmpty());
    }
    // The answer would be yes at the 26th question, which never comes. The run therefore succeeds,
    // and the count of 25 confirms the numbers used above.
    int asked = 0;
    run.cancelled = [&] {
        return ++asked == 26;
    };
    importReferenceTables(run);
    EXPECT_EQ(asked, 25);
}

} // namespace
} // namespace pylo::importer
