#include "ParadoxLayout.h"

#include "ImportError.h"

#include <algorithm>

namespace pylo::importer {

namespace {

// Offsets in the header of a table file.
constexpr std::size_t kRecordSize = 0x00;
constexpr std::size_t kHeaderSize = 0x02;
constexpr std::size_t kFileType = 0x04;
constexpr std::size_t kMaxTableSize = 0x05;
constexpr std::size_t kRecordCount = 0x06;
constexpr std::size_t kFileBlocks = 0x0C;
constexpr std::size_t kFirstBlock = 0x0E;
constexpr std::size_t kFieldCount = 0x21;
constexpr std::size_t kEncryption = 0x25;
constexpr std::size_t kFileVersion = 0x39;
constexpr std::size_t kCommonHeaderEnd = 0x58;
// Tables of version 4.0 and later (file version 5 and up) carry a second
// header part, with the code page and the encryption of the data.
constexpr std::size_t kDataEncryption = 0x5C;
constexpr std::size_t kDataHeaderEnd = 0x78;
constexpr std::uint32_t kEncryptionInDataHeader = 0xFF00FF00;

constexpr std::size_t kBlockHeaderSize = 6;
constexpr std::size_t kMemoBlockSize = 4096;
constexpr int kMaxFieldNameLength = 255;

std::uint16_t readU16(std::string_view bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset])
                                      | (static_cast<unsigned char>(bytes[offset + 1]) << 8));
}

std::int16_t readS16(std::string_view bytes, std::size_t offset)
{
    return static_cast<std::int16_t>(readU16(bytes, offset));
}

std::uint32_t readU32(std::string_view bytes, std::size_t offset)
{
    return static_cast<std::uint32_t>(readU16(bytes, offset))
        | (static_cast<std::uint32_t>(readU16(bytes, offset + 2)) << 16);
}

struct TypeRule
{
    ParadoxType type;
    const char* name;
    int minLength;
    int maxLength;
};

constexpr TypeRule kTypes[] = {
    { ParadoxType::Alpha, "alpha", 1, 255 },
    { ParadoxType::Date, "date", 4, 4 },
    { ParadoxType::Short, "short integer", 2, 2 },
    { ParadoxType::Long, "long integer", 4, 4 },
    { ParadoxType::Currency, "money", 8, 8 },
    { ParadoxType::Number, "number", 8, 8 },
    { ParadoxType::Logical, "logical", 1, 1 },
    { ParadoxType::Memo, "memo", 10, 250 },
    { ParadoxType::Blob, "binary", 10, 250 },
    { ParadoxType::FormattedMemo, "formatted memo", 10, 250 },
    { ParadoxType::Ole, "OLE", 10, 250 },
    { ParadoxType::Graphic, "graphic", 10, 250 },
    { ParadoxType::Time, "time", 4, 4 },
    { ParadoxType::Timestamp, "timestamp", 8, 8 },
    { ParadoxType::AutoIncrement, "autoincrement", 4, 4 },
    { ParadoxType::Bcd, "BCD", 17, 17 },
    { ParadoxType::Bytes, "bytes", 1, 255 },
};

const TypeRule* ruleOf(std::uint8_t type)
{
    const auto* rule
        = std::ranges::find_if(kTypes, [type](const TypeRule& r) { return static_cast<std::uint8_t>(r.type) == type; });
    return rule == std::end(kTypes) ? nullptr : rule;
}

class Checker
{
public:
    Checker(std::string_view file, const std::string& fileName)
        : m_file(file)
        , m_name(fileName)
    {
    }

    [[noreturn]] void fail(const std::string& what) const { badInput(m_name + ": " + what); }

    [[noreturn]] void damaged(const std::string& what) const
    {
        fail("the file is damaged or not a Paradox table: " + what);
    }

    ParadoxLayout run()
    {
        if (m_file.size() < kCommonHeaderEnd) {
            fail("the file is too short for a Paradox table (" + std::to_string(m_file.size()) + " bytes)");
        }
        const std::uint8_t fileType = static_cast<std::uint8_t>(m_file[kFileType]);
        if (fileType != 0 && fileType != 2) {
            damaged("the header gives the file type " + std::to_string(fileType) + ", not a table of data");
        }
        const int version = static_cast<std::uint8_t>(m_file[kFileVersion]);
        if (version < 3 || version > 12) {
            damaged("unknown file version " + std::to_string(version));
        }
        const int maxTableSize = static_cast<std::uint8_t>(m_file[kMaxTableSize]);
        if (maxTableSize < 1 || maxTableSize > 32) {
            damaged("impossible block size of " + std::to_string(maxTableSize) + " KB");
        }
        ParadoxLayout layout;
        layout.blockSize = maxTableSize * 1024;
        layout.recordSize = readU16(m_file, kRecordSize);
        layout.headerSize = readU16(m_file, kHeaderSize);
        layout.fileBlocks = readU16(m_file, kFileBlocks);
        layout.recordCount = static_cast<std::int32_t>(readU32(m_file, kRecordCount));
        const bool hasDataHeader = version >= 5;
        const std::size_t fieldInfo = hasDataHeader ? kDataHeaderEnd : kCommonHeaderEnd;
        if (static_cast<std::size_t>(layout.headerSize) < fieldInfo) {
            damaged("impossible header size of " + std::to_string(layout.headerSize) + " bytes");
        }
        if (static_cast<std::size_t>(layout.headerSize) > m_file.size()) {
            fail("the file is truncated: the header alone should take " + std::to_string(layout.headerSize)
                 + " bytes, the file has " + std::to_string(m_file.size()));
        }
        checkEncryption(hasDataHeader);
        readFields(layout, fieldInfo, version == 12 ? 261 : 79);
        checkBlocks(layout);
        return layout;
    }

private:
    void checkEncryption(bool hasDataHeader) const
    {
        std::uint32_t encryption = readU32(m_file, kEncryption);
        if (encryption == kEncryptionInDataHeader) {
            if (!hasDataHeader) {
                damaged("the header refers to a second part that a table of this version does not have");
            }
            encryption = readU32(m_file, kDataEncryption);
        }
        if (encryption != 0) {
            fail("the table is password-protected (encrypted); remove the password in Paradox and import it again");
        }
    }

    void readFields(ParadoxLayout& layout, std::size_t fieldInfo, std::size_t tableNameLength) const
    {
        const int count = readS16(m_file, kFieldCount);
        if (count < 1 || count > 255) {
            damaged("impossible number of fields: " + std::to_string(count));
        }
        const auto fields = static_cast<std::size_t>(count);
        const auto headerSize = static_cast<std::size_t>(layout.headerSize);
        // Field types and sizes, a pointer to the table name, one pointer per
        // field name, the table name, then the field names.
        std::size_t names = fieldInfo + 2 * fields + 4 + 4 * fields + tableNameLength;
        if (names > headerSize) {
            damaged("the header of " + std::to_string(headerSize) + " bytes cannot hold " + std::to_string(fields)
                    + " field descriptions");
        }
        std::size_t offset = 0;
        for (std::size_t i = 0; i < fields; ++i) {
            const auto typeCode = static_cast<std::uint8_t>(m_file[fieldInfo + 2 * i]);
            const int size = static_cast<std::uint8_t>(m_file[fieldInfo + 2 * i + 1]);
            const std::size_t end = m_file.find('\0', names);
            if (end == std::string_view::npos || end >= headerSize || end - names > kMaxFieldNameLength) {
                damaged("the name of field " + std::to_string(i + 1) + " does not end inside the header");
            }
            ParadoxFieldLayout field;
            field.name = std::string(m_file.substr(names, end - names));
            names = end + 1;
            const TypeRule* rule = ruleOf(typeCode);
            if (rule == nullptr) {
                damaged("field " + std::to_string(i + 1) + " has the unknown type " + std::to_string(typeCode));
            }
            field.type = rule->type;
            // A BCD field's size in the header is its number of decimal places.
            field.length = field.type == ParadoxType::Bcd ? 17 : size;
            field.digits = field.type == ParadoxType::Bcd ? size : 0;
            if (field.length < rule->minLength || field.length > rule->maxLength
                || (field.type == ParadoxType::Bcd && size > 32)) {
                damaged("field " + std::to_string(i + 1) + " (" + rule->name + ") has the impossible size "
                        + std::to_string(size));
            }
            field.offset = offset;
            offset += static_cast<std::size_t>(field.length);
            layout.fields.push_back(std::move(field));
        }
        if (offset != static_cast<std::size_t>(layout.recordSize)) {
            damaged("the header gives records of " + std::to_string(layout.recordSize) + " bytes, but its fields take "
                    + std::to_string(offset));
        }
        if (static_cast<std::size_t>(layout.recordSize) + kBlockHeaderSize
            > static_cast<std::size_t>(layout.blockSize)) {
            damaged("records of " + std::to_string(layout.recordSize) + " bytes do not fit blocks of "
                    + std::to_string(layout.blockSize));
        }
    }

    void checkBlocks(ParadoxLayout& layout) const
    {
        const auto blockSize = static_cast<std::size_t>(layout.blockSize);
        const auto recordSize = static_cast<std::int64_t>(layout.recordSize);
        const std::size_t expected
            = static_cast<std::size_t>(layout.headerSize) + static_cast<std::size_t>(layout.fileBlocks) * blockSize;
        if (m_file.size() < expected) {
            fail("the file is truncated: its header counts " + std::to_string(layout.fileBlocks) + " blocks of "
                 + std::to_string(blockSize) + " bytes (" + std::to_string(expected) + " bytes in all), the file has "
                 + std::to_string(m_file.size()));
        }
        if (layout.recordCount < 0) {
            damaged("impossible number of records: " + std::to_string(layout.recordCount));
        }
        const std::int64_t perBlock = (static_cast<std::int64_t>(blockSize) - 6) / recordSize;
        std::vector<bool> seen(static_cast<std::size_t>(layout.fileBlocks) + 1, false);
        std::int64_t records = 0;
        int block = readU16(m_file, kFirstBlock);
        while (block != 0) {
            if (block > layout.fileBlocks) {
                damaged("the chain of data blocks leads to block " + std::to_string(block) + ", but the header counts "
                        + std::to_string(layout.fileBlocks) + " blocks");
            }
            if (seen[static_cast<std::size_t>(block)]) {
                damaged("the chain of data blocks runs in a circle at block " + std::to_string(block));
            }
            seen[static_cast<std::size_t>(block)] = true;
            const std::size_t start
                = static_cast<std::size_t>(layout.headerSize) + static_cast<std::size_t>(block - 1) * blockSize;
            const std::int64_t lastRecord = readS16(m_file, start + 4);
            // The header of a block gives the offset of its last record.
            const std::int64_t inBlock = (lastRecord + recordSize) / recordSize;
            if ((lastRecord + recordSize) % recordSize != 0 || inBlock < 0 || inBlock > perBlock) {
                damaged("data block " + std::to_string(block) + " claims " + std::to_string(lastRecord + recordSize)
                        + " bytes of records, which is not a whole number of records that fit the block");
            }
            records += inBlock;
            block = readU16(m_file, start);
        }
        if (records != layout.recordCount) {
            damaged("the header counts " + std::to_string(layout.recordCount) + " records, the data blocks hold "
                    + std::to_string(records));
        }
    }

    std::string_view m_file;
    const std::string& m_name;
};

} // namespace

bool isMemoType(ParadoxType type)
{
    switch (type) {
    case ParadoxType::Memo:
    case ParadoxType::Blob:
    case ParadoxType::FormattedMemo:
    case ParadoxType::Ole:
    case ParadoxType::Graphic:
        return true;
    default:
        return false;
    }
}

std::string typeName(ParadoxType type)
{
    const TypeRule* rule = ruleOf(static_cast<std::uint8_t>(type));
    return rule == nullptr ? "unknown" : rule->name;
}

bool ParadoxLayout::hasMemoFields() const
{
    return std::ranges::any_of(fields, [](const ParadoxFieldLayout& field) { return isMemoType(field.type); });
}

ParadoxLayout checkParadoxTable(std::string_view file, const std::string& fileName)
{
    return Checker(file, fileName).run();
}

void checkMemoFile(std::string_view memoFile, const std::string& fileName)
{
    if (memoFile.size() < kMemoBlockSize || memoFile.size() % kMemoBlockSize != 0) {
        badInput(fileName + ": the memo file is truncated or damaged: it has " + std::to_string(memoFile.size())
                 + " bytes, not a whole number of 4096-byte blocks");
    }
}

bool checkMemoReference(std::string_view field, std::string_view memoFile, const std::string& what)
{
    const std::size_t leader = field.size() - 10;
    const std::uint32_t reference = readU32(field, leader);
    const std::uint32_t size = readU32(field, leader + 4);
    if (size == 0) {
        return false;
    }
    if (size <= leader) {
        return true; // kept in the record itself
    }
    const auto outside = [&](const std::string& detail) {
        return what + ": the memo lies outside the memo file, which is truncated or damaged (" + detail + ")";
    };
    const std::size_t offset = reference & 0xFFFFFF00u;
    const std::size_t index = reference & 0xFFu;
    if (offset == 0 || offset >= memoFile.size()) {
        badInput(outside("offset " + std::to_string(offset) + " of " + std::to_string(memoFile.size()) + " bytes"));
    }
    const auto blockType = static_cast<std::uint8_t>(memoFile[offset]);
    if (blockType == 2) {
        // One memo in blocks of its own: a 9-byte head, then the memo.
        if (index != 0xFF || offset + 9 + std::size_t { size } > memoFile.size()) {
            badInput(outside(std::to_string(size) + " bytes at offset " + std::to_string(offset)));
        }
        return true;
    }
    if (blockType == 3) {
        // Small memos share a block: a table of 5-byte entries after a 12-byte
        // head; an entry gives the memo's start in 16-byte steps.
        const std::size_t entry = offset + 12 + index * 5;
        const std::size_t blockEnd = offset + kMemoBlockSize;
        if (blockEnd > memoFile.size() || entry + 5 > blockEnd) {
            badInput(outside("entry " + std::to_string(index) + " of the block at offset " + std::to_string(offset)));
        }
        const std::size_t start = offset + static_cast<std::uint8_t>(memoFile[entry]) * std::size_t { 16 };
        if (start + size > blockEnd) {
            badInput(outside(std::to_string(size) + " bytes at offset " + std::to_string(start)));
        }
        return true;
    }
    badInput(outside("block type " + std::to_string(blockType) + " at offset " + std::to_string(offset)));
}

} // namespace pylo::importer
