#pragma once

#include "data/AtomicFile.h"

#include <filesystem>
#include <optional>

namespace pylo::importer {

// The output file while it is being written: an atomic file (a temporary file
// beside it), renamed onto it by commit() once complete and on disk, and
// removed if the object goes without a commit. Without `replace` an existing
// output file is refused, also if one appears while the import runs.
class OutputFile
{
public:
    // Throws ImportError: bad input for an output that exists (without
    // `replace`), is a directory or lies in no directory; an output failure
    // when the temporary file cannot be made.
    OutputFile(const std::filesystem::path& path, bool replace);

    // Where to write; the file does not exist yet.
    const std::filesystem::path& temporaryPath() const { return m_file->temporaryPath(); }

    void commit();

private:
    std::filesystem::path m_path;
    std::optional<data::AtomicFile> m_file;
    bool m_replace;
};

} // namespace pylo::importer
