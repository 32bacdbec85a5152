/*
 * Picks the database path by whether pylo.sqlite exists in the data directory, and recognises the
 * demo set by its digest.
 */
#include "DemoData.h"

#include <filesystem>

namespace pylo::serve {

std::string chooseDatabase(const std::string& dataDirectory, const std::string& demoDirectory)
{
    const auto own = std::filesystem::path(dataDirectory) / "pylo.sqlite";
    // With an error_code, a failed check counts as "not there" instead of throwing.
    std::error_code ignored;
    if (demoDirectory.empty() || std::filesystem::exists(own, ignored)) {
        return own.string();
    }
    return (std::filesystem::path(demoDirectory) / "pylo.sqlite").string();
}

bool isDemoData(const std::string& sha256, const std::string& demoSha256)
{
    return !sha256.empty() && sha256 == demoSha256;
}

} // namespace pylo::serve
