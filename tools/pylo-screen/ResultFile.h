#pragma once

#include <fstream>
#include <functional>
#include <string>

namespace pylo::screen {

// A file of results while it is written: a hidden temporary file of a unique
// name beside it (".<name>.pylo-screen-XXXXXX"), renamed onto the name by
// commit() once every write has succeeded, and removed when the object goes
// without a commit. So the name holds either the whole output or what it
// held before.
class ResultFile
{
public:
    // On failure `problem()` says why and nothing was created. `watch`, when
    // given, is told the temporary file's path while it exists, else nullptr.
    explicit ResultFile(const std::string& path, std::function<void(const char*)> watch = {});
    ~ResultFile();
    ResultFile(const ResultFile&) = delete;
    ResultFile& operator=(const ResultFile&) = delete;

    bool isOpen() const { return m_problem.empty(); }
    const std::string& problem() const { return m_problem; }
    std::ostream& stream() { return m_stream; }
    const std::string& temporaryPath() const { return m_temporary; }

    // Checks every write, flushes, and renames. False with `problem()` set
    // when any of it failed; the temporary file is then removed.
    bool commit();

private:
    std::string m_path;
    std::string m_temporary;
    std::ofstream m_stream;
    std::string m_problem;
    std::function<void(const char*)> m_watch;
    bool m_committed = false;
};

} // namespace pylo::screen
