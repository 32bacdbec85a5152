/*
 * Finds the files of the reference tables in a directory. It lists the directory once into a map
 * keyed by lower-case name and then looks up a .DB and a .MB name for each table of the schema. A
 * missing .DB is noted and the search goes on, so that one error names them all, while an
 * ambiguous name stops it at once.
 */
#include "SourceTables.h"

#include "ImportError.h"
#include "data/AsciiCase.h"
#include "data/ReferenceSchema.h"

#include <algorithm>
#include <vector>

namespace pylo::importer {

std::map<std::string, TableFiles> locateReferenceTables(const std::filesystem::path& directory)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(directory, ec)) {
        badInput(directory.string() + " is not a directory");
    }
    // Every regular file by its name in lower case.
    std::map<std::string, std::vector<std::filesystem::path>> files;
    std::filesystem::directory_iterator entries(directory, ec);
    if (ec) {
        badInput(directory.string() + ": cannot be read: " + ec.message());
    }
    for (const auto& entry : entries) {
        if (entry.is_regular_file(ec)) {
            // On a case-sensitive file system a.db and A.DB land in the same list. That is an
            // error only if the name is looked up, so unrelated files may clash.
            files[data::lowerAscii(entry.path().filename().string())].push_back(entry.path());
        }
    }
    const auto find = [&](const std::string& name) -> std::optional<std::filesystem::path> {
        const auto found = files.find(data::lowerAscii(name));
        if (found == files.end()) {
            return std::nullopt;
        }
        if (found->second.size() > 1) {
            // Directory order is unspecified; sorting keeps the message the same from run to run.
            std::ranges::sort(found->second);
            badInput(directory.string() + ": both " + found->second[0].filename().string() + " and "
                     + found->second[1].filename().string() + " could be " + name
                     + " (file names are matched without regard to letter case); remove one of them");
        }
        return found->second.front();
    };

    std::map<std::string, TableFiles> located;
    std::string missing;
    for (const auto& table : data::referenceTables()) {
        const std::string name(table.name);
        const auto tableFile = find(name + ".DB");
        if (!tableFile) {
            missing += (missing.empty() ? "" : ", ") + name + ".DB";
            continue;
        }
        // A missing .MB is no error here: ParadoxTable refuses it only for a table with memo
        // fields.
        located[name] = { *tableFile, find(name + ".MB") };
    }
    if (!missing.empty()) {
        badInput(directory.string() + ": missing reference table(s) " + missing
                 + " (file names are matched without regard to letter case)");
    }
    return located;
}

} // namespace pylo::importer
