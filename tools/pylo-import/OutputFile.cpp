#include "OutputFile.h"

#include "ImportError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace pylo::importer {

namespace {

[[noreturn]] void outputFailure(const std::string& message)
{
    throw ImportError(ImportFailure::Output, message);
}

void syncFile(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const std::string reason = std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
        }
        outputFailure("cannot write " + path.string() + " to disk: " + reason);
    }
    ::close(fd);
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
    std::string pattern = (directory / ("." + path.filename().string() + ".import-XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        outputFailure("cannot create a file in " + directory.string() + ": " + std::strerror(errno));
    }
    ::close(fd);
    // The database writer creates the file itself.
    ::unlink(pattern.c_str());
    m_temporary = pattern;
}

OutputFile::~OutputFile()
{
    if (!m_committed) {
        std::error_code ec;
        std::filesystem::remove(m_temporary, ec);
    }
}

void OutputFile::commit()
{
    syncFile(m_temporary);
    if (m_replace) {
        if (std::rename(m_temporary.c_str(), m_path.c_str()) != 0) {
            outputFailure("cannot replace " + m_path.string() + ": " + std::strerror(errno));
        }
    } else if (::renameat2(AT_FDCWD, m_temporary.c_str(), AT_FDCWD, m_path.c_str(), RENAME_NOREPLACE) != 0) {
        // Some file systems cannot rename without replacing; a hard link
        // refuses an existing name just the same.
        if (errno == EEXIST) {
            badInput(m_path.string() + " was created by someone else while the import ran; it is left as it is");
        }
        if (::link(m_temporary.c_str(), m_path.c_str()) != 0) {
            if (errno == EEXIST) {
                badInput(m_path.string() + " was created by someone else while the import ran; it is left as it is");
            }
            outputFailure("cannot write " + m_path.string() + ": " + std::strerror(errno));
        }
        ::unlink(m_temporary.c_str());
    }
    m_committed = true;
    // Makes the new name durable; not every file system can sync a directory.
    const std::filesystem::path directory = m_path.parent_path().empty() ? "." : m_path.parent_path();
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace pylo::importer
