/*
 * Builds the database file once and leaves an existing one untouched, whatever sizes it was made
 * with.
 */
#include "GeneratedDatabase.h"

#include "ReferenceGenerator.h"

#include <filesystem>
#include <iostream>

namespace pylo::bench {

void ensureGeneratedDatabase(const std::string& path)
{
    if (std::filesystem::exists(path)) {
        return;
    }
    std::cerr << "Generating " << path << " with the default sizes ...\n";
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const std::string temporary = path + ".tmp";
    // An interrupted run may have left this file half written.
    std::filesystem::remove(temporary);
    pylo::gendb::generateReferenceDatabase({}, temporary);
    std::filesystem::rename(temporary, path);
}

} // namespace pylo::bench
