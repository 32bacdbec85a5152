#pragma once

#include "ParadoxLayout.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace pylo::test {

struct ParadoxFieldDefinition
{
    std::string name; // stored as given: bytes in the table's code page
    importer::ParadoxType type = importer::ParadoxType::Alpha;
    int length = 0; // bytes in the record; for memo fields 10 plus the part kept in the record
};

// A value: NULL, an integer (short, long, autoincrement, logical, date as
// days, time as milliseconds), a number (number, money, timestamp) or bytes
// (alpha, memo, binary, bytes) stored exactly as given.
using ParadoxValue = std::variant<std::monostate, std::int64_t, double, std::string>;

struct ParadoxWriteOptions
{
    int codePage = 936; // 0 writes a header that names no code page
    std::string tableName = "table";
};

// Writes a Paradox table, and its memo file (<stem>.MB beside it) when it has
// memo fields, with pxlib's writing API. pxlib rewrites the header byte by
// byte for every record, so the files are built in memory and written out by
// finish(); the memo file is padded to whole 4 KB blocks, as Paradox keeps it.
class ParadoxTableWriter
{
public:
    ParadoxTableWriter(std::filesystem::path file, std::vector<ParadoxFieldDefinition> fields,
                       const ParadoxWriteOptions& options = {});
    ~ParadoxTableWriter();
    ParadoxTableWriter(const ParadoxTableWriter&) = delete;
    ParadoxTableWriter& operator=(const ParadoxTableWriter&) = delete;

    // One value per field. Throws std::invalid_argument for a value that does
    // not suit its field.
    void addRow(const std::vector<ParadoxValue>& values);

    // Writes the files; the writer cannot be used afterwards.
    void finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace pylo::test
