#include "ResultFile.h"

#include "data/PrintableText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace pylo::screen {

ResultFile::ResultFile(const std::string& path, std::function<void(const char*)> watch)
    : m_path(path)
    , m_watch(std::move(watch))
{
    const std::filesystem::path target(path);
    const std::string shown = data::printableText(path);
    std::error_code ec;
    if (path.empty() || std::filesystem::is_directory(target, ec)) {
        m_problem = "the output file " + shown + " is a directory; give the name of a file";
        return;
    }
    const std::filesystem::path directory = target.parent_path().empty() ? "." : target.parent_path();
    std::string pattern = (directory / ("." + target.filename().string() + ".pylo-screen-XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        m_problem = "cannot write the output file " + shown + ": " + std::strerror(errno);
        return;
    }
    // mkstemp makes the file private; results get the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    m_temporary = pattern;
    if (m_watch) {
        m_watch(m_temporary.c_str());
    }
    m_stream.open(m_temporary, std::ios::binary | std::ios::trunc);
    if (!m_stream) {
        m_problem = "cannot write the output file " + shown;
    }
}

ResultFile::~ResultFile()
{
    if (!m_committed && !m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
    }
    if (m_watch) {
        m_watch(nullptr);
    }
}

bool ResultFile::commit()
{
    const std::string shown = data::printableText(m_path);
    m_stream.flush();
    // A full disk shows in a write or in the last flush, both before the rename.
    const bool written = static_cast<bool>(m_stream);
    m_stream.close();
    if (!written || !m_stream) {
        m_problem = "cannot write the output file " + shown + ": the writing failed (is the disk full?)";
        return false;
    }
    if (std::rename(m_temporary.c_str(), m_path.c_str()) != 0) {
        m_problem = "cannot write the output file " + shown + ": " + std::strerror(errno);
        return false;
    }
    m_committed = true;
    if (m_watch) {
        m_watch(nullptr);
    }
    return true;
}

} // namespace pylo::screen
