/*
 * Puts a stream on top of an atomic file: the constructor opens the temporary file, the caller
 * writes through stream(), and commit() has it renamed. Failures are kept as text in m_problem,
 * which isOpen() tests, so the caller must ask it before writing.
 */
#include "ResultFile.h"

#include "data/DataError.h"
#include "data/PrintableText.h"

#include <filesystem>

namespace pylo::screen {

ResultFile::ResultFile(const std::string& path, data::AtomicFile::Watch watch)
    : m_path(path)
{
    const std::string shown = data::printableText(path);
    std::error_code ec;
    // With the error code given, a path that does not exist counts as no directory and does not
    // throw.
    if (path.empty() || std::filesystem::is_directory(path, ec)) {
        m_problem = "the output file " + shown + " is a directory; give the name of a file";
        return;
    }
    try {
        m_file.emplace(path, "pylo-screen", std::move(watch));
    } catch (const data::DataError& e) {
        m_problem = "cannot write the output file " + shown + ": " + e.what();
        return;
    }
    m_stream.open(m_file->temporaryPath(), std::ios::binary | std::ios::trunc);
    if (!m_stream) {
        m_problem = "cannot write the output file " + shown;
        m_file.reset();
    }
}

// Call it only after isOpen() was true: m_file holds nothing otherwise.
bool ResultFile::commit()
{
    const std::string shown = data::printableText(m_path);
    m_stream.flush();
    // A full disk shows in a write or in the last flush, both before the rename.
    const bool written = static_cast<bool>(m_stream);
    m_stream.close();
    // close() can fail too, so the stream is tested again.
    if (!written || !m_stream) {
        m_problem = "cannot write the output file " + shown + ": the writing failed (is the disk full?)";
        m_file->discard();
        return false;
    }
    try {
        m_file->commit();
    } catch (const data::DataError& e) {
        m_problem = "cannot write the output file " + shown + ": " + e.what();
        return false;
    }
    return true;
}

} // namespace pylo::screen
