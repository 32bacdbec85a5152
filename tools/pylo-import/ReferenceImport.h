#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pylo::importer {

struct ImportProgress
{
    std::string table;
    std::size_t rowsDone = 0;
    std::size_t rowCount = 0;
    double rowsPerSecond = 0.0;
};

struct ImportOptions
{
    std::filesystem::path sourceDirectory;
    std::filesystem::path outputFile;
    bool replaceOutput = false; // else an existing output file is refused
    std::optional<int> codePage; // overrides the code page of every table
    // Progress is reported while a table takes longer than this, at most this often.
    std::chrono::milliseconds progressInterval { 1000 };
    std::function<void(const ImportProgress&)> onProgress;
    // Asked between rows; when it says yes the import stops and writes nothing.
    std::function<bool()> cancelled;
};

struct TableSummary
{
    std::string table;
    std::filesystem::path file;
    std::size_t rows = 0;
    std::vector<std::string> extraColumns; // fields carried over that the program does not read
};

// Converts the eleven reference tables in Paradox form into a new reference
// database: every field of every table, rows in their order, the named
// indexes. The file is written under a temporary name beside the output file
// and renamed when complete, so a failed or interrupted import leaves the
// output file as it was. Throws ImportError.
std::vector<TableSummary> importReferenceTables(const ImportOptions& options);

} // namespace pylo::importer
