#pragma once

#include "CodePageDecoder.h"
#include "ParadoxLayout.h"
#include "PxDocument.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pylo::importer {

// One Paradox table opened for reading through pxlib: the file is read into
// memory and checked (checkParadoxTable) before pxlib sees it, and so is the
// memo file when the table has memo fields. Reading a record or memo that
// pxlib cannot deliver throws ImportError naming the file, record and field.
class ParadoxTable
{
public:
    // `memoFile` is the table's .MB file, if there is one; a table with memo
    // fields and no memo file is refused. Texts are taken to be in `codePage`
    // when given, else in the code page the header names, else in GBK.
    ParadoxTable(const std::filesystem::path& tableFile, const std::optional<std::filesystem::path>& memoFile,
                 std::optional<int> codePage = std::nullopt);
    ~ParadoxTable();
    ParadoxTable(const ParadoxTable&) = delete;
    ParadoxTable& operator=(const ParadoxTable&) = delete;

    const std::string& fileName() const { return m_fileName; }
    const std::vector<ParadoxFieldLayout>& fields() const { return m_layout.fields; }
    std::size_t recordCount() const { return static_cast<std::size_t>(m_layout.recordCount); }
    // The field names in UTF-8, in the order of fields().
    const std::vector<std::string>& fieldNames() const { return m_fieldNames; }
    // The converter of the table's texts to UTF-8.
    CodePageDecoder& decoder() { return *m_decoder; }

    // The bytes of record `index` (0-based), valid until the next call.
    std::string_view record(std::size_t index);

    // The bytes of a field of a record.
    static std::string_view fieldBytes(std::string_view record, const ParadoxFieldLayout& field)
    {
        return record.substr(field.offset, static_cast<std::size_t>(field.length));
    }

    // The value of a memo, binary or graphic field of the record last read,
    // valid until the next call; nullopt when it is empty.
    std::optional<std::string_view> memo(std::string_view record, const ParadoxFieldLayout& field);

    // A BCD field as decimal text ("-12.50"), nullopt when it is empty.
    std::optional<std::string> bcd(std::string_view record, const ParadoxFieldLayout& field);

private:
    std::string where(const ParadoxFieldLayout* field) const;
    bool readRecord(std::size_t index);

    std::string m_fileName;
    std::string m_memoFileName;
    std::string m_bytes;
    std::string m_memoBytes;
    std::size_t m_memoSize = 0;
    ParadoxLayout m_layout;
    std::unique_ptr<CodePageDecoder> m_decoder;
    std::vector<std::string> m_fieldNames;
    std::unique_ptr<FILE, int (*)(FILE*)> m_stream { nullptr, &std::fclose };
    std::unique_ptr<FILE, int (*)(FILE*)> m_memoStream { nullptr, &std::fclose };
    std::unique_ptr<PxDocument> m_document;
    std::string m_record;
    std::string m_memo;
    std::size_t m_recordIndex = 0;
    // The entry of pxlib's list of data blocks that holds the last record
    // read, and the number of that block's first record.
    std::size_t m_block = 0;
    std::size_t m_firstRecordOfBlock = 0;
};

} // namespace pylo::importer
