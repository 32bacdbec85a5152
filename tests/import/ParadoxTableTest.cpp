// Paradox tables written with pxlib and read back through ParadoxTable; damaged
// files are refused with a message instead of being handed to pxlib.

#include "ParadoxTable.h"

#include "FieldDecoding.h"
#include "FileContent.h"
#include "ImportError.h"
#include "ParadoxWriter.h"
#include "TempDirectory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <random>

namespace pylo::importer {
namespace {

using test::ParadoxFieldDefinition;
using test::ParadoxTableWriter;
using test::ParadoxValue;
using ::testing::HasSubstr;

// Stands for null in comparisons where both sides must be plain integers. No field of two or four
// bytes can hold this value, so it cannot be mistaken for a stored one.
constexpr std::int64_t kNull = std::numeric_limits<std::int64_t>::min();

// Replaces the whole file. Without truncation a shorter content would keep the tail of the old
// one, and the cases that cut a file short would test nothing.
void writeBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Writes the low byte first, as the table header and the block headers store their numbers. The
// offset is not checked: both bytes must lie inside the string.
void putU16(std::string& bytes, std::size_t offset, unsigned value)
{
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// The low half comes first, so 0x1234ABCD is stored as CD AB 34 12.
void putU32(std::string& bytes, std::size_t offset, std::uint32_t value)
{
    putU16(bytes, offset, value & 0xFFFF);
    putU16(bytes, offset + 2, value >> 16);
}

// The casts matter where char is signed: a byte of 0x80 or more would otherwise become negative
// and spoil the sum.
unsigned getU16(const std::string& bytes, std::size_t offset)
{
    return static_cast<unsigned char>(bytes[offset]) | (static_cast<unsigned char>(bytes[offset + 1]) << 8);
}

// A memo of n bytes that is easy to tell apart from any other.
std::string memoOf(std::size_t n, char seed)
{
    // The seed picks the first letter and the alphabet runs on from there: memoOf(4, 1) is "bcde".
    // The reading test calls this again with the same row number to get the text it expects.
    std::string text;
    for (std::size_t i = 0; i < n; ++i) {
        text += static_cast<char>('a' + (seed + i) % 26);
    }
    return text;
}

// "编号" (number) in GBK, a field name the program does not read.
const std::string kGbkFieldName = "\xB1\xE0\xBA\xC5";

// Writes a sound sample table with its memo file, which the tests then read back or damage byte by
// byte. The damage tests go through openError and readAll, so that a refusal at opening and one at
// a later record or memo look the same to them. Offsets and messages in the tests depend on the
// layout that writeSample fixes.
class ParadoxTableTest : public ::testing::Test
{
protected:
    static constexpr int kRows = 150; // several blocks

    std::filesystem::path tablePath() const { return m_directory.path() / "sample.DB"; }
    std::filesystem::path memoPath() const { return m_directory.path() / "sample.MB"; }

    // code long, small short, name alpha 12, flag logical, price number,
    // note memo (5 bytes kept in the record), day date, 编号 long.
    void writeSample(int codePage = 936)
    {
        // The sizes add up to 50 bytes a record: 4 + 2 + 12 + 1 + 8 + 15 + 4 + 4. The damage tests
        // use that sum and the place of the note field as plain numbers, and readAll takes the
        // note as field 5, so a change here must be carried over to them.
        std::vector<ParadoxFieldDefinition> fields = {
            { "code", ParadoxType::Long, 4 },    { "small", ParadoxType::Short, 2 },
            { "name", ParadoxType::Alpha, 12 },  { "flag", ParadoxType::Logical, 1 },
            { "price", ParadoxType::Number, 8 }, { "note", ParadoxType::Memo, 15 },
            { "day", ParadoxType::Date, 4 },     { kGbkFieldName, ParadoxType::Long, 4 },
        };
        ParadoxTableWriter writer(tablePath(), fields, { .codePage = codePage, .tableName = "sample" });
        for (int i = 0; i < kRows; ++i) {
            // Each fourth row has no memo. The others have 4 bytes, which fit into the record, 700
            // bytes, or 5000 bytes, which is more than one 4096-byte block of the memo file.
            const ParadoxValue note = i % 4 == 0 ? ParadoxValue {}
                : i % 4 == 1                     ? ParadoxValue { memoOf(4, static_cast<char>(i)) }
                : i % 4 == 2                     ? ParadoxValue { memoOf(700, static_cast<char>(i)) }
                                                 : ParadoxValue { memoOf(5000, static_cast<char>(i)) };
            // Row 7 has no code and odd rows have no small value, while row 20 stores code 0 and
            // row 0 stores small 0. Null and zero must therefore stay apart when read back.
            writer.addRow({ i == 7 ? ParadoxValue {} : ParadoxValue { std::int64_t { i - 20 } },
                            i % 2 == 0 ? ParadoxValue { std::int64_t { -i } } : ParadoxValue {},
                            i == 3 ? ParadoxValue { std::string("\xB0\xA2\xCB\xBE\xC6\xA5\xC1\xD6") } // 阿司匹林
                                   : ParadoxValue { "row " + std::to_string(i) },
                            ParadoxValue { std::int64_t { i % 2 } }, ParadoxValue { i * 0.5 }, note,
                            ParadoxValue { std::int64_t { 731581 + i } }, ParadoxValue { std::int64_t { i } } });
        }
        writer.finish();
    }

    // Returns the message of the ImportError, or "no error" when the reading went through. The
    // failure must be of the bad input kind; an exception of another type is not caught and fails
    // the test.
    std::string openError(const std::function<void()>& read)
    {
        try {
            read();
        } catch (const ImportError& e) {
            EXPECT_EQ(e.kind(), ImportFailure::BadInput);
            return e.what();
        }
        return "no error";
    }

    // Opens the table and reads every record and memo.
    void readAll()
    {
        // A memo file that is not there is passed as no path at all, which is how the table learns
        // that it is missing.
        ParadoxTable table(tablePath(), std::filesystem::exists(memoPath()) ? std::optional(memoPath()) : std::nullopt);
        for (std::size_t i = 0; i < table.recordCount(); ++i) {
            // The values are not compared. Visiting each record and its note is enough to run into
            // damage that does not show at opening.
            const auto record = table.record(i);
            table.memo(record, table.fields()[5]);
        }
    }

    test::TempDirectory m_directory;
};

TEST_F(ParadoxTableTest, ReadsEveryFieldAsPxlibWroteIt)
{
    writeSample();
    ParadoxTable table(tablePath(), memoPath());
    ASSERT_EQ(table.recordCount(), static_cast<std::size_t>(kRows));
    EXPECT_THAT(table.fieldNames(),
                ::testing::ElementsAre("code", "small", "name", "flag", "price", "note", "day", "编号"));
    EXPECT_EQ(table.decoder().codePage(), 936);
    const auto& fields = table.fields();
    for (int i = 0; i < kRows; ++i) {
        SCOPED_TRACE(i);
        const auto record = table.record(static_cast<std::size_t>(i));
        const auto field = [&](std::size_t n) {
            return ParadoxTable::fieldBytes(record, fields[n]);
        };
        // Only row 7 may be null. Rows 0 to 19 check negative codes and row 20 checks zero.
        EXPECT_EQ(decodeInteger(field(0)).value_or(kNull), i == 7 ? kNull : i - 20);
        EXPECT_EQ(decodeInteger(field(1)).value_or(kNull), i % 2 == 0 ? -i : kNull);
        EXPECT_EQ(table.decoder().decode(alphaBytes(field(2))), i == 3 ? "阿司匹林" : "row " + std::to_string(i));
        EXPECT_EQ(decodeLogical(field(3)), i % 2);
        EXPECT_EQ(decodeNumber(field(4)), i * 0.5);
        // The memo is fetched through the record, which holds its beginning and the pointer into
        // the memo file.
        const auto note = table.memo(record, fields[5]);
        const std::size_t sizes[] = { 0, 4, 700, 5000 };
        if (i % 4 == 0) {
            EXPECT_EQ(note, std::nullopt);
        } else {
            ASSERT_TRUE(note.has_value());
            EXPECT_EQ(*note, memoOf(sizes[i % 4], static_cast<char>(i)));
        }
        EXPECT_EQ(decodeInteger(field(7)), i);
    }
    EXPECT_EQ(decodeDate(ParadoxTable::fieldBytes(table.record(0), fields[6])), "2004-01-01");
    // Records read out of order are the same.
    for (int i = kRows - 1; i >= 0; i -= 7) {
        // The rows go from 149 down to 2 in steps of 7, so the reader has to move back to earlier
        // blocks.
        EXPECT_EQ(decodeInteger(ParadoxTable::fieldBytes(table.record(static_cast<std::size_t>(i)), fields[7])), i);
    }
}

TEST_F(ParadoxTableTest, TextsAreReadInTheHeadersCodePageOrAnotherGiven)
{
    writeSample(1252);
    EXPECT_EQ(ParadoxTable(tablePath(), memoPath()).decoder().codePage(), 1252);
    // A code page given by the caller wins over the one in the header.
    EXPECT_EQ(ParadoxTable(tablePath(), memoPath(), 936).decoder().codePage(), 936);
    // Code page 0 in the header names none, and the table falls back to 936.
    writeSample(0);
    EXPECT_EQ(ParadoxTable(tablePath(), memoPath()).decoder().codePage(), 936);
    EXPECT_THAT(openError([&] { ParadoxTable(tablePath(), memoPath(), 64999); }),
                HasSubstr("code page 64999 is not known"));
}

TEST_F(ParadoxTableTest, AMissingMemoFileIsNamed)
{
    writeSample();
    std::filesystem::remove(memoPath());
    EXPECT_THAT(openError([&] { readAll(); }),
                HasSubstr("sample.DB: the table has memo fields (note), but its memo file sample.MB is missing"));
}

TEST_F(ParadoxTableTest, DamagedTablesAreRefusedWithAMessage)
{
    writeSample();
    const std::string good = test::readAll(tablePath());
    // The header size is at offset 2, the block size in kilobytes at offset 5 and the number of
    // blocks at 0x0C. They are read from the file so that the cases do not depend on the sizes
    // pxlib chose.
    const unsigned headerSize = getU16(good, 2);
    const unsigned blockSize = static_cast<unsigned char>(good[5]) * 1024u;
    const unsigned blocks = getU16(good, 0x0C);
    ASSERT_GE(blocks, 3u);
    // The cases that cut the file or change a count rely on this: nothing follows the last block,
    // so one byte less already truncates it.
    ASSERT_EQ(good.size(), headerSize + blocks * blockSize);
    // Each case changes one thing in a sound file. Field definitions start at 0x78 with two bytes
    // each, type and size, so 0x78 + 5 is the size of the third field. A block starts with the
    // number of the next one: writing 1 into the second block leads back to the first. At offset 4
    // a block holds the position of its last record, so 3100 claims 3100 + 50 = 3150 bytes.
    const struct
    {
        const char* name;
        std::function<void(std::string&)> damage;
        std::string message;
    } cases[] = {
        { "empty", [](std::string& b) { b.clear(); }, "too short for a Paradox table (0 bytes)" },
        { "cut in the first header", [](std::string& b) { b.resize(40); }, "too short" },
        { "cut after the first header", [](std::string& b) { b.resize(0x58); }, "the header alone should take" },
        { "cut in the field names", [](std::string& b) { b.resize(0x190); }, "the header alone should take" },
        { "cut at the end of the header", [&](std::string& b) { b.resize(headerSize); },
          "counts " + std::to_string(blocks) + " blocks" },
        { "cut in the first block", [&](std::string& b) { b.resize(headerSize + 100); }, "is truncated" },
        { "cut by one byte", [](std::string& b) { b.pop_back(); }, "is truncated" },
        { "record size 0", [](std::string& b) { putU16(b, 0, 0); }, "records of 0 bytes, but its fields take 50" },
        { "record size too big", [](std::string& b) { putU16(b, 0, 51); }, "but its fields take" },
        { "header size beyond the file", [&](std::string& b) { putU16(b, 2, 0xF000); },
          "the header alone should take" },
        { "header size too small", [](std::string& b) { putU16(b, 2, 0x20); }, "impossible header size" },
        { "no fields", [](std::string& b) { putU16(b, 0x21, 0); }, "impossible number of fields: 0" },
        { "300 fields", [](std::string& b) { putU16(b, 0x21, 300); }, "impossible number of fields" },
        { "block size 0", [](std::string& b) { b[5] = 0; }, "impossible block size" },
        { "block size 40 KB", [](std::string& b) { b[5] = 40; }, "impossible block size" },
        { "field of size 0", [](std::string& b) { b[0x78 + 5] = 0; }, "has the impossible size 0" },
        { "long of 3 bytes", [](std::string& b) { b[0x78 + 1] = 3; }, "(long integer) has the impossible size 3" },
        { "unknown field type", [](std::string& b) { b[0x78] = 0x42; }, "unknown type 66" },
        { "not a table", [](std::string& b) { b[4] = 1; }, "file type 1" },
        { "unknown version", [](std::string& b) { b[0x39] = 40; }, "unknown file version" },
        { "old version, newer header", [](std::string& b) { b[0x39] = 4; }, "a second part" },
        { "one block more", [&](std::string& b) { putU16(b, 0x0C, blocks + 1); },
          "counts " + std::to_string(blocks + 1) + " blocks" },
        { "one block less", [&](std::string& b) { putU16(b, 0x0C, blocks - 1); },
          "leads to block " + std::to_string(blocks) },
        { "first block beyond", [](std::string& b) { putU16(b, 0x0E, 9); }, "leads to block 9" },
        { "blocks in a circle", [&](std::string& b) { putU16(b, headerSize + blockSize, 1); }, "runs in a circle" },
        { "block overfull", [&](std::string& b) { putU16(b, headerSize + 4, 3100); }, "claims 3150 bytes" },
        { "record count too high", [](std::string& b) { putU32(b, 0x06, kRows + 1); },
          "counts 151 records, the data blocks hold 150" },
        { "negative record count", [](std::string& b) { putU32(b, 0x06, 0xFFFFFFFF); },
          "impossible number of records" },
        { "encrypted", [](std::string& b) { putU32(b, 0x5C, 0x1234ABCD); }, "password-protected" },
        { "random bytes",
          [](std::string& b) {
              // The bytes follow from their position, so this file is the same on each run.
              for (std::size_t i = 0; i < b.size(); ++i)
                  b[i] = static_cast<char>(i * 7919 % 251);
          },
          "not a Paradox table" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the sound bytes again, so that damage does not pile up.
        std::string bytes = good;
        c.damage(bytes);
        writeBytes(tablePath(), bytes);
        const std::string message = openError([&] { readAll(); });
        EXPECT_THAT(message, HasSubstr(c.message));
        EXPECT_THAT(message, HasSubstr("sample.DB: "));
    }
    // The sound bytes, written the same way, must still be readable. This shows that the refusals
    // came from the damage and not from rewriting the file.
    writeBytes(tablePath(), good);
    EXPECT_EQ(openError([&] { readAll(); }), "no error");
}

TEST_F(ParadoxTableTest, DamagedMemoFilesAreRefusedWithAMessage)
{
    writeSample();
    const std::string good = test::readAll(memoPath());
    // More than three blocks are needed so that blocks remain to be lost or wiped after the first
    // 4096 bytes, which are the header.
    ASSERT_GT(good.size(), 3 * 4096u);
    const struct
    {
        const char* name;
        std::function<void(std::string&)> damage;
        const char* message;
    } cases[] = {
        { "empty", [](std::string& b) { b.clear(); }, "sample.MB: the memo file is truncated or damaged" },
        { "cut by one byte", [](std::string& b) { b.pop_back(); }, "not a whole number of 4096-byte blocks" },
        { "only its header", [](std::string& b) { b.resize(4096); }, "lies outside the memo file" },
        { "last block missing", [](std::string& b) { b.resize(b.size() - 4096); }, "lies outside the memo file" },
        { "block type wiped", [](std::string& b) { std::fill(b.begin() + 4096, b.end(), '\0'); },
          "lies outside the memo file" },
    };
    // Dropping the last block leaves a whole number of blocks, so the size alone does not give it
    // away; it is found when a memo pointer is followed. The wiped file keeps its full size, and
    // there the zeroed blocks are what is refused.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = good;
        c.damage(bytes);
        writeBytes(memoPath(), bytes);
        EXPECT_THAT(openError([&] { readAll(); }), HasSubstr(c.message));
    }
}

TEST_F(ParadoxTableTest, AMemoPointerIntoNowhereNamesTheRecordAndField)
{
    writeSample();
    std::string bytes = test::readAll(tablePath());
    const unsigned headerSize = getU16(bytes, 2);
    // Record 3 (index 2) holds a 700-byte memo; point it past the memo file.
    const std::size_t pointer = headerSize + 6 + 2 * 50 + 4 + 2 + 12 + 1 + 8 + 5;
    putU32(bytes, pointer, 0x00FFFF00);
    writeBytes(tablePath(), bytes);
    EXPECT_THAT(openError([&] { readAll(); }), HasSubstr("sample.DB: record 3, field note: the memo lies outside"));
}

// Bytes changed at random in the header, the data blocks or the memo file,
// or the table cut short: each file is read or refused with a message that
// names it, never a crash (run under AddressSanitizer).
TEST_F(ParadoxTableTest, GarbledFilesAreReadOrRefusedByName)
{
    writeSample();
    const std::string table = test::readAll(tablePath());
    const std::string memo = test::readAll(memoPath());
    const std::size_t headerSize = getU16(table, 2);
    // The fixed seed gives the same damage on each run, so a failing round can be repeated.
    std::mt19937 random(20040101);
    int refused = 0;
    for (int round = 0; round < 240; ++round) {
        std::string tableBytes = table;
        std::string memoBytes = memo;
        // The 240 rounds are shared evenly: 60 change the header, 60 the data blocks, 60 the memo
        // file, and 60 cut the table short.
        const int kind = round % 4;
        // One to three changes a round, so that damage in several places is met as well.
        for (int change = 0; change < 1 + round % 3; ++change) {
            if (kind == 0) {
                tableBytes[random() % headerSize] = static_cast<char>(random());
            } else if (kind == 1) {
                tableBytes[headerSize + random() % (table.size() - headerSize)] = static_cast<char>(random());
            } else if (kind == 2) {
                memoBytes[random() % memo.size()] = static_cast<char>(random());
            } else {
                // The new size is below the full one. A second cut may be longer than the first,
                // and the bytes it adds back are zeros.
                tableBytes.resize(random() % table.size());
            }
        }
        writeBytes(tablePath(), tableBytes);
        writeBytes(memoPath(), memoBytes);
        const std::string message = openError([&] { readAll(); });
        // Changed bytes may also hit a plain value, and then the file still reads without an
        // error. Only a refusal has to name the file it concerns.
        if (message != "no error") {
            ++refused;
            EXPECT_THAT(message, ::testing::AnyOf(HasSubstr("sample.DB: "), HasSubstr("sample.MB: "))) << round;
        }
    }
    // The rounds that cut the table can account for 60 refusals at most, so a higher count proves
    // that changed bytes were refused too.
    EXPECT_GT(refused, 60);
}

} // namespace
} // namespace pylo::importer
