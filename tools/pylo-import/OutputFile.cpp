#include "OutputFile.h"

#include "ImportError.h"
#include "data/DataError.h"

#include <unistd.h>

namespace pylo::importer {

namespace {

[[noreturn]] void outputFailure(const std::string& message)
{
    throw ImportError(ImportFailure::Output, message);
}

} // namespace

OutputFile::OutputFile(const std::filesystem::path& path, bool replace)
    : m_path(path)
    , m_replace(replace)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        badInput(path.string() + " is a directory; give the name of the database file to write");
    }
    if (!replace && std::filesystem::exists(std::filesystem::symlink_status(path, ec))) {
        badInput(path.string() + " exists already; give --force to replace it");
    }
    const std::filesystem::path directory = path.parent_path().empty() ? "." : path.parent_path();
    if (!std::filesystem::is_directory(directory, ec)) {
        badInput("the directory " + directory.string() + " of the output file does not exist");
    }
    try {
        m_file.emplace(path, "import");
    } catch (const data::DataError& e) {
        outputFailure("cannot create a file in " + directory.string() + ": " + e.what());
    }
}

void OutputFile::commit()
{
    try {
        if (m_replace) {
            m_file->commit();
        } else if (!m_file->commitWithoutReplacing()) {
            badInput(m_path.string() + " was created by someone else while the import ran; it is left as it is");
        }
    } catch (const data::DataError& e) {
        outputFailure("cannot write " + m_path.string() + ": " + e.what());
    }
}

} // namespace pylo::importer
