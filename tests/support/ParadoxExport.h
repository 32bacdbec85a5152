#pragma once

#include <filesystem>
#include <string>

namespace pylo::test {

struct ParadoxExportOptions
{
    // Every text in a memo field; else in an alpha field where it fits.
    bool textsAsMemo = false;
    // File and field names in upper case ("KDCTOCLASS.DB", "DRUGCODE1").
    bool upperCaseNames = false;
};

// Writes every table of a reference database as a Paradox table in
// `directory`, the way the reference data is delivered: integers as long
// integers, texts in GBK in alpha fields as wide as the longest value (memo
// fields beyond 255 bytes), the stored texts as their bytes, rows in order.
void exportReferenceDatabase(const std::string& databasePath, const std::filesystem::path& directory,
                             const ParadoxExportOptions& options = {});

} // namespace pylo::test
