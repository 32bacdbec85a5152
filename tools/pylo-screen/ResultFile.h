#pragma once

#include "data/AtomicFile.h"

#include <fstream>
#include <optional>
#include <string>

namespace pylo::screen {

// A file of results while it is written: an atomic file (a hidden temporary
// ".<name>.pylo-screen-XXXXXX" beside it) with a stream into it, renamed onto
// the name by commit() once every write has succeeded. So the name holds
// either the whole output or what it held before.
class ResultFile
{
public:
    // On failure `problem()` says why and nothing was created. `watch`, when
    // given, is told the temporary file's path while it exists, else nullptr.
    explicit ResultFile(const std::string& path, data::AtomicFile::Watch watch = {});

    bool isOpen() const { return m_problem.empty(); }
    const std::string& problem() const { return m_problem; }
    std::ostream& stream() { return m_stream; }

    // Checks every write, flushes, and renames. False with `problem()` set
    // when any of it failed; the temporary file is then removed.
    bool commit();

private:
    std::string m_path;
    std::optional<data::AtomicFile> m_file;
    std::ofstream m_stream;
    std::string m_problem;
};

} // namespace pylo::screen
