/*
 * Connects pxlib to byte buffers in memory through stdio streams and copies the result to disk at
 * the end. The constructor gives pxlib the field descriptions and the streams, addRow() lays out
 * one record at a time in a reused buffer, and finish() closes the streams before it reads what
 * they wrote. Rows must come before finish(), and a writer destroyed without finish() leaves no
 * file. The streams hold the addresses of the buffers, so these live in a State on the heap that
 * stays in place.
 */
#include "ParadoxWriter.h"

#include "PxDocument.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace pylo::test {

namespace {

using importer::ParadoxType;

// A FILE over a growing buffer, read and written through fopencookie.
struct MemoryFile
{
    std::string bytes;
    std::size_t position = 0;

    static ssize_t read(void* cookie, char* buffer, std::size_t size)
    {
        auto* file = static_cast<MemoryFile*>(cookie);
        // Returning 0 tells stdio that the file has ended. The position can also lie beyond the
        // end after a seek, where the subtraction below would wrap around.
        if (file->position >= file->bytes.size()) {
            return 0;
        }
        const std::size_t count = std::min(size, file->bytes.size() - file->position);
        std::memcpy(buffer, file->bytes.data() + file->position, count);
        file->position += count;
        return static_cast<ssize_t>(count);
    }

    static ssize_t write(void* cookie, const char* buffer, std::size_t size)
    {
        auto* file = static_cast<MemoryFile*>(cookie);
        // Writing past the end grows the buffer and fills a gap with zeros: with 6 bytes held, 4
        // bytes written at position 10 make it 14 long, and bytes 6 to 9 are zero.
        if (file->position + size > file->bytes.size()) {
            file->bytes.resize(file->position + size);
        }
        std::memcpy(file->bytes.data() + file->position, buffer, size);
        file->position += size;
        return static_cast<ssize_t>(size);
    }

    // Follows the contract of fopencookie: the new position goes back through the offset, and the
    // result is 0, or -1 with the position unchanged. A position beyond the end is allowed, as in
    // a real file.
    static int seek(void* cookie, off64_t* offset, int whence)
    {
        auto* file = static_cast<MemoryFile*>(cookie);
        const off64_t base = whence == SEEK_SET ? 0
            : whence == SEEK_CUR                ? static_cast<off64_t>(file->position)
                                                : static_cast<off64_t>(file->bytes.size());
        if (base + *offset < 0) {
            return -1;
        }
        file->position = static_cast<std::size_t>(base + *offset);
        *offset = static_cast<off64_t>(file->position);
        return 0;
    }

    FILE* open()
    {
        // The cookie is this object, so it must not move or go while the stream is open. There is
        // no close function, so the bytes outlive fclose().
        FILE* stream = fopencookie(this, "w+", { &MemoryFile::read, &MemoryFile::write, &MemoryFile::seek, nullptr });
        if (stream == nullptr) {
            throw std::runtime_error("cannot open a stream in memory");
        }
        return stream;
    }
};

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    // Replaces an existing file; the directory must already exist. A failed open is also caught
    // below, because writing to a failed stream leaves it failed.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

} // namespace

struct ParadoxTableWriter::State
{
    std::filesystem::path file;
    std::vector<ParadoxFieldDefinition> fields;
    MemoryFile table;
    MemoryFile memo;
    FILE* tableStream = nullptr;
    FILE* memoStream = nullptr;
    std::unique_ptr<importer::PxDocument> document;
    std::string record;
    // Kept from the options for finish(), which can clear the code page only once pxlib has
    // stopped writing the header.
    bool namesNoCodePage = false;
    bool finished = false;

    // Can be called again without effect, since each pointer is cleared once released; the
    // destructor relies on this after finish().
    void closeStreams()
    {
        // The document goes first because it still refers to the streams. Closing them then
        // flushes what stdio holds into the two buffers.
        document.reset();
        if (tableStream != nullptr) {
            std::fclose(tableStream);
            tableStream = nullptr;
        }
        if (memoStream != nullptr) {
            std::fclose(memoStream);
            memoStream = nullptr;
        }
    }
};

ParadoxTableWriter::ParadoxTableWriter(std::filesystem::path file, std::vector<ParadoxFieldDefinition> fields,
                                       const ParadoxWriteOptions& options)
    : m_state(std::make_unique<State>())
{
    State& state = *m_state;
    state.file = std::move(file);
    state.fields = std::move(fields);
    state.document = std::make_unique<importer::PxDocument>();
    pxdoc_t* doc = state.document->get();
    // pxlib keeps the field descriptions and frees them with the document.
    auto* descriptions
        = static_cast<pxfield_t*>(doc->malloc(doc, state.fields.size() * sizeof(pxfield_t), "field descriptions"));
    bool hasMemo = false;
    std::size_t recordSize = 0;
    for (std::size_t i = 0; i < state.fields.size(); ++i) {
        const auto& field = state.fields[i];
        descriptions[i].px_fname = PX_strdup(doc, field.name.c_str());
        // The enum's value goes to pxlib unconverted, so ParadoxType must use pxlib's own type
        // numbers.
        descriptions[i].px_ftype = static_cast<char>(field.type);
        descriptions[i].px_flen = field.length;
        descriptions[i].px_fdc = 0;
        hasMemo = hasMemo || importer::isMemoType(field.type);
        // The record is the fields back to back without padding: a long of 4, a number of 8 and an
        // alpha of 12 bytes make 24.
        recordSize += static_cast<std::size_t>(field.length);
    }
    state.tableStream = state.table.open();
    if (PX_create_fp(doc, descriptions, static_cast<int>(state.fields.size()), state.tableStream, pxfFileTypNonIndexDB)
        < 0) {
        throw std::runtime_error("pxlib cannot create a table: " + state.document->errors());
    }
    PX_set_tablename(doc, options.tableName.c_str());
    state.namesNoCodePage = options.codePage == 0;
    if (!state.namesNoCodePage) {
        PX_set_value(doc, "codepage", static_cast<float>(options.codePage));
    }
    if (hasMemo) {
        // Opened only for a table with memo fields; otherwise the memo buffer stays empty and
        // finish() writes no .MB file.
        state.memoStream = state.memo.open();
        // The blob is not kept here, because addRow() reaches it through the document alone.
        pxblob_t* blob = PX_new_blob(doc);
        if (blob == nullptr || PX_create_blob_fp(blob, state.memoStream) < 0) {
            throw std::runtime_error("pxlib cannot create a memo file: " + state.document->errors());
        }
    }
    state.record.assign(recordSize, '\0');
}

ParadoxTableWriter::~ParadoxTableWriter()
{
    m_state->closeStreams();
}

// Fills the record buffer field by field, advancing by each field's length, and hands it to pxlib
// whole. A value that does not suit its field throws before the record is put, so the table gains
// no partial row.
void ParadoxTableWriter::addRow(const std::vector<ParadoxValue>& values)
{
    State& state = *m_state;
    // Must come before the document is used, since finish() has already released it.
    if (state.finished || values.size() != state.fields.size()) {
        throw std::invalid_argument("a row needs one value per field");
    }
    pxdoc_t* doc = state.document->get();
    // Clears the previous row. A NULL writes nothing below, so its field keeps these zeros, and a
    // short text is padded by them.
    std::fill(state.record.begin(), state.record.end(), '\0');
    char* at = state.record.data();
    for (std::size_t i = 0; i < values.size(); ++i) {
        const ParadoxFieldDefinition& field = state.fields[i];
        const ParadoxValue& value = values[i];
        // Builds the exception without throwing it, so that each case shows its own throw.
        const auto wrong = [&] {
            return std::invalid_argument("the value of field " + field.name + " does not suit it");
        };
        if (!std::holds_alternative<std::monostate>(value)) {
            switch (field.type) {
            case ParadoxType::Alpha:
            case ParadoxType::Bytes: {
                // Copied by hand: PX_put_data_alpha stops at a 0x00 byte.
                const auto* bytes = std::get_if<std::string>(&value);
                if (bytes == nullptr || bytes->size() > static_cast<std::size_t>(field.length)) {
                    throw wrong();
                }
                std::memcpy(at, bytes->data(), bytes->size());
                break;
            }
            case ParadoxType::Memo:
            case ParadoxType::FormattedMemo:
            case ParadoxType::Blob:
            case ParadoxType::Ole:
            case ParadoxType::Graphic: {
                const auto* bytes = std::get_if<std::string>(&value);
                if (bytes == nullptr) {
                    throw wrong();
                }
                // pxlib takes a pointer to bytes it could change, so it gets a copy. An empty memo
                // is not passed on and leaves its field zero, as a NULL does.
                std::string copy = *bytes;
                if (!copy.empty()
                    && PX_put_data_blob(doc, at, field.length, copy.data(), static_cast<int>(copy.size())) < 0) {
                    throw std::runtime_error("pxlib cannot write a memo: " + state.document->errors());
                }
                break;
            }
            case ParadoxType::Short:
            case ParadoxType::Long:
            case ParadoxType::AutoIncrement:
            case ParadoxType::Date:
            case ParadoxType::Time: {
                const auto* number = std::get_if<std::int64_t>(&value);
                if (number == nullptr) {
                    throw wrong();
                }
                // The widths given to pxlib are fixed at 2 and 4 bytes, whatever the definition
                // says. The field's length must match them, or the next field starts in the wrong
                // place.
                if (field.type == ParadoxType::Short) {
                    PX_put_data_short(doc, at, 2, static_cast<short>(*number));
                } else {
                    PX_put_data_long(doc, at, 4, static_cast<int>(*number));
                }
                break;
            }
            case ParadoxType::Logical: {
                const auto* number = std::get_if<std::int64_t>(&value);
                if (number == nullptr) {
                    throw wrong();
                }
                PX_put_data_byte(doc, at, 1, static_cast<char>(*number));
                break;
            }
            case ParadoxType::Number:
            case ParadoxType::Currency:
            case ParadoxType::Timestamp: {
                const auto* number = std::get_if<double>(&value);
                if (number == nullptr) {
                    throw wrong();
                }
                PX_put_data_double(doc, at, 8, *number);
                break;
            }
            case ParadoxType::Bcd:
                // No value can be written to such a field; only NULL gets past the check above.
                throw wrong();
            }
        }
        at += field.length;
    }
    if (PX_put_record(doc, state.record.data()) < 0) {
        throw std::runtime_error("pxlib cannot write a record: " + state.document->errors());
    }
}

void ParadoxTableWriter::finish()
{
    State& state = *m_state;
    // Has to come before the buffers are read, as stdio may still hold the last bytes.
    state.closeStreams();
    state.finished = true;
    if (state.namesNoCodePage) {
        // pxlib writes its default code page unless told another one.
        constexpr std::size_t kCodePage = 0x6A;
        // Both bytes of the 16-bit code page are cleared.
        state.table.bytes[kCodePage] = state.table.bytes[kCodePage + 1] = '\0';
    }
    writeFile(state.file, state.table.bytes);
    if (!state.memo.bytes.empty()) {
        std::string memo = state.memo.bytes;
        // Rounds up to the next multiple of 4096: 5000 bytes become 8192, while 4096 stay 4096.
        memo.resize((memo.size() + 4095) / 4096 * 4096, '\0');
        writeFile(std::filesystem::path(state.file).replace_extension(".MB"), memo);
    }
}

} // namespace pylo::test
