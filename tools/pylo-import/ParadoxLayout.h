#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pylo::importer {

// Paradox field types, as the header stores them.
enum class ParadoxType : std::uint8_t
{
    Alpha = 0x01,
    Date = 0x02,
    Short = 0x03,
    Long = 0x04,
    Currency = 0x05,
    Number = 0x06,
    Logical = 0x09,
    Memo = 0x0C,
    Blob = 0x0D,
    FormattedMemo = 0x0E,
    Ole = 0x0F,
    Graphic = 0x10,
    Time = 0x14,
    Timestamp = 0x15,
    AutoIncrement = 0x16,
    Bcd = 0x17,
    Bytes = 0x18
};

// Whether a field of the type keeps its value in the memo file (.MB).
bool isMemoType(ParadoxType type);

// A name for messages ("alpha", "long integer", "memo", ...).
std::string typeName(ParadoxType type);

struct ParadoxFieldLayout
{
    std::string name; // the stored bytes, in the table's code page
    ParadoxType type = ParadoxType::Alpha;
    int length = 0; // bytes in the record
    int digits = 0; // decimal places of a BCD field
    std::size_t offset = 0; // in the record
};

// What the header of a table file says, once it has been found consistent
// with itself and with the size of the file.
struct ParadoxLayout
{
    int recordSize = 0;
    int headerSize = 0;
    int blockSize = 0;
    int fileBlocks = 0;
    std::int64_t recordCount = 0;
    std::vector<ParadoxFieldLayout> fields;

    bool hasMemoFields() const;
};

// pxlib trusts the sizes and counts of a file's header and reads past short
// files without noticing, so every file is checked here first: the header's
// sizes, the field descriptions, that the blocks the header counts are all
// present, and that the chain of data blocks holds exactly the records the
// header counts. Throws ImportError (bad input) naming `fileName` and the fault;
// an encrypted table is refused, since the program has no password for it.
ParadoxLayout checkParadoxTable(std::string_view file, const std::string& fileName);

// A memo file (.MB) holds whole 4 KB blocks.
void checkMemoFile(std::string_view memoFile, const std::string& fileName);

// The ten bytes at the end of a memo field point into the memo file; checks
// that what they point at lies inside it before pxlib reads it. `field` is the
// field's bytes in the record. Returns false for an empty memo.
bool checkMemoReference(std::string_view field, std::string_view memoFile, const std::string& what);

} // namespace pylo::importer
