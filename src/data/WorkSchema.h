#pragma once

#include <span>
#include <string_view>

namespace pylo::data {

enum class WorkFieldType
{
    Integer,
    String, // text of at most `size` bytes
    Memo // text of any length
};

struct WorkField
{
    std::string_view name;
    WorkFieldType type;
    int size = 0; // strings: the longest value in bytes; memo: bytes the original kept in the row
    bool required = false;
};

struct WorkTable
{
    std::string_view name;
    std::span<const WorkField> fields;
};

// The six work tables: the two lists the user builds (tmp_par, tmp_inte) and
// the print staging rows of the summary reports. Every run creates them empty
// with exactly these fields in this order and no key, so rows keep the order in
// which they were appended.
const WorkTable& tmpParTable();
const WorkTable& tmpInteTable();
const WorkTable& tmpDDPrtTable();
const WorkTable& tmpDFPrtTable();
const WorkTable& tmpParPrtTable();
const WorkTable& tmpDupPrtTable();

// The tables in the order they are created at start and dropped at exit.
std::span<const WorkTable* const> workTables();

} // namespace pylo::data
