#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace pylo::importer {

struct TableFiles
{
    std::filesystem::path table; // <name>.DB
    std::optional<std::filesystem::path> memo; // <name>.MB, when present
};

// Finds the file of each reference table in a directory, names matched
// without regard to letter case, keyed by the table name as the schema spells
// it. Throws ImportError naming every missing table at once, or a table that
// two files could be.
std::map<std::string, TableFiles> locateReferenceTables(const std::filesystem::path& directory);

} // namespace pylo::importer
