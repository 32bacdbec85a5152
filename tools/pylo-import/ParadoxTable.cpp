#include "ParadoxTable.h"

#include "ImportError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace pylo::importer {

namespace {

std::string readWholeFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        badInput(path.string() + ": cannot be opened: " + std::strerror(errno));
    }
    std::string bytes;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec) {
        bytes.resize(static_cast<std::size_t>(size));
        file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        bytes.resize(static_cast<std::size_t>(file.gcount()));
    }
    if (file.bad() || ec) {
        badInput(path.string() + ": cannot be read");
    }
    return bytes;
}

// pxlib reads through a FILE handle; one over the bytes in memory spares it a
// system call for every seek, which it makes several times per record.
FILE* openMemoryStream(std::string& bytes)
{
    return fmemopen(bytes.data(), bytes.size(), "rb");
}

} // namespace

ParadoxTable::ParadoxTable(const std::filesystem::path& tableFile, const std::optional<std::filesystem::path>& memoFile,
                           std::optional<int> codePage)
    : m_fileName(tableFile.string())
    , m_bytes(readWholeFile(tableFile))
    , m_layout(checkParadoxTable(m_bytes, m_fileName))
{
    m_stream.reset(openMemoryStream(m_bytes));
    if (!m_stream) {
        badInput(m_fileName + ": cannot be read: " + std::strerror(errno));
    }
    m_document = std::make_unique<PxDocument>();
    pxdoc_t* doc = m_document->get();
    if (PX_open_fp(doc, m_stream.get()) < 0) {
        badInput(m_fileName + ": pxlib cannot open the table: " + m_document->errors());
    }
    // pxlib read the same header; it must have seen what the checks saw.
    if (PX_get_num_records(doc) != m_layout.recordCount || PX_get_num_fields(doc) != static_cast<int>(fields().size())
        || PX_get_recordsize(doc) != m_layout.recordSize) {
        badInput(m_fileName + ": pxlib reads the header differently; the file is damaged");
    }

    float headerCodePage = 0;
    if (PX_get_value(doc, "codepage", &headerCodePage) < 0) {
        headerCodePage = 0;
    }
    try {
        m_decoder = std::make_unique<CodePageDecoder>(
            codePage.value_or(headerCodePage >= 1 ? static_cast<int>(headerCodePage) : kDefaultCodePage));
    } catch (const ImportError& e) {
        badInput(m_fileName + ": " + e.what());
    }
    for (const auto& field : m_layout.fields) {
        m_fieldNames.push_back(m_decoder->decode(field.name));
    }

    if (!m_layout.hasMemoFields()) {
        m_record.resize(static_cast<std::size_t>(m_layout.recordSize));
        return;
    }
    if (!memoFile) {
        std::string memoFields;
        for (std::size_t i = 0; i < m_layout.fields.size(); ++i) {
            if (isMemoType(m_layout.fields[i].type)) {
                memoFields += (memoFields.empty() ? "" : ", ") + m_fieldNames[i];
            }
        }
        badInput(m_fileName + ": the table has memo fields (" + memoFields + "), but its memo file "
                 + tableFile.stem().string() + ".MB is missing");
    }
    m_memoFileName = memoFile->string();
    m_memoBytes = readWholeFile(*memoFile);
    checkMemoFile(m_memoBytes, m_memoFileName);
    // pxlib 0.6.8 lists the blocks of a memo file by reading each 12-byte
    // block head into a 9-byte variable, which overruns its stack; it skips
    // the list for a file that is not whole 4 KB blocks, and reading memos
    // does not use it. So pxlib is given the file with one byte more (the
    // checks look at the file's own bytes).
    m_memoSize = m_memoBytes.size();
    m_memoBytes.push_back('\0');
    m_memoStream.reset(openMemoryStream(m_memoBytes));
    if (!m_memoStream) {
        badInput(m_memoFileName + ": cannot be read: " + std::strerror(errno));
    }
    if (PX_set_blob_fp(doc, m_memoStream.get()) < 0) {
        badInput(m_memoFileName + ": pxlib cannot open the memo file: " + m_document->errors());
    }
    m_record.resize(static_cast<std::size_t>(m_layout.recordSize));
}

ParadoxTable::~ParadoxTable()
{
    // The document lets go of the streams before they are closed.
    m_document.reset();
}

std::string ParadoxTable::where(const ParadoxFieldLayout* field) const
{
    std::string text = m_fileName + ": record " + std::to_string(m_recordIndex + 1);
    if (field != nullptr) {
        text += ", field " + m_fieldNames[static_cast<std::size_t>(field - m_layout.fields.data())];
    }
    return text;
}

std::string_view ParadoxTable::record(std::size_t index)
{
    m_recordIndex = index;
    m_document->clearErrors();
    if (index >= recordCount() || !readRecord(index)) {
        badInput(where(nullptr) + " cannot be read: " + m_document->errors());
    }
    return m_record;
}

bool ParadoxTable::readRecord(std::size_t index)
{
    // pxlib finds record n by walking its list of data blocks from the first,
    // adding up their records, so reading a large table in order would take
    // time growing with the square of its size. Reading in order, pxlib is
    // handed the list from the block of the previous record on, and the list
    // is put back right after. The checks made sure the blocks of the list
    // hold exactly the table's records.
    pxdoc_t* doc = m_document->get();
    auto* blocks = static_cast<pxpindex_t*>(doc->px_indexdata);
    const auto blockCount = static_cast<std::size_t>(std::max(doc->px_indexdatalen, 0));
    if (blocks == nullptr || index < m_firstRecordOfBlock) {
        m_block = 0;
        m_firstRecordOfBlock = 0;
    }
    while (blocks != nullptr && m_block < blockCount && blocks[m_block].level == 1
           && index >= m_firstRecordOfBlock + static_cast<std::size_t>(std::max(blocks[m_block].numrecords, 0))) {
        m_firstRecordOfBlock += static_cast<std::size_t>(blocks[m_block].numrecords);
        ++m_block;
    }
    if (blocks == nullptr || m_block >= blockCount || blocks[m_block].level != 1) {
        return PX_get_record(doc, static_cast<int>(index), m_record.data()) != nullptr;
    }
    doc->px_indexdata = blocks + m_block;
    doc->px_indexdatalen = static_cast<int>(blockCount - m_block);
    const bool read = PX_get_record(doc, static_cast<int>(index - m_firstRecordOfBlock), m_record.data()) != nullptr;
    doc->px_indexdata = blocks;
    doc->px_indexdatalen = static_cast<int>(blockCount);
    return read;
}

std::optional<std::string_view> ParadoxTable::memo(std::string_view record, const ParadoxFieldLayout& field)
{
    const std::string_view bytes = fieldBytes(record, field);
    if (!checkMemoReference(bytes, std::string_view(m_memoBytes).substr(0, m_memoSize), where(&field))) {
        return std::nullopt;
    }
    m_document->clearErrors();
    int modification = 0;
    int size = 0;
    char* value = nullptr;
    const int found = field.type == ParadoxType::Graphic
        ? PX_get_data_graphic(m_document->get(), bytes.data(), field.length, &modification, &size, &value)
        : PX_get_data_blob(m_document->get(), bytes.data(), field.length, &modification, &size, &value);
    if (found <= 0 || value == nullptr || size < 0) {
        m_document->release(value);
        badInput(where(&field) + ": the memo cannot be read: "
                 + (m_document->errors().empty() ? std::string("pxlib gives no value") : m_document->errors()));
    }
    m_memo.assign(value, static_cast<std::size_t>(size));
    m_document->release(value);
    return std::string_view(m_memo);
}

std::optional<std::string> ParadoxTable::bcd(std::string_view record, const ParadoxFieldLayout& field)
{
    std::string bytes(fieldBytes(record, field));
    if (bytes[0] == 0) {
        return std::nullopt;
    }
    char* value = nullptr;
    m_document->clearErrors();
    const int found
        = PX_get_data_bcd(m_document->get(), reinterpret_cast<unsigned char*>(bytes.data()), field.digits, &value);
    if (found <= 0 || value == nullptr) {
        m_document->release(value);
        badInput(where(&field) + ": the BCD number cannot be read");
    }
    std::string text(value);
    m_document->release(value);
    return text;
}

} // namespace pylo::importer
