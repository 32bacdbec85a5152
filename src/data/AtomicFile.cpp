/*
 * Replaces a file by writing a temporary one in the same directory and renaming it over the
 * target. The constructor creates the temporary, write fills it, and one of the two commits syncs
 * and renames it. All of these endings go through finish, which empties m_temporary; an empty
 * m_temporary therefore marks a finished object, on which discard and the destructor do nothing.
 * Errors are read from errno before any cleanup call can change it.
 */
#include "data/AtomicFile.h"

#include "data/DataError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace pylo::data {

namespace {

[[noreturn]] void fail(const std::string& reason)
{
    throw DataError(reason);
}

std::string systemReason()
{
    return std::strerror(errno);
}

std::filesystem::path directoryOf(const std::filesystem::path& path)
{
    // A bare name has an empty parent path, so "a.db" gives ".", which can be opened and synced as
    // a directory.
    return path.parent_path().empty() ? "." : path.parent_path();
}

// The permissions of the file being replaced, if there is one.
std::optional<mode_t> existingMode(const std::filesystem::path& path)
{
    struct stat existing
    {
    };
    if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
        // The mask drops the file type and keeps the permission, set-id and sticky bits.
        return existing.st_mode & 07777;
    }
    return std::nullopt;
}

std::string randomSuffix()
{
    static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    std::string suffix(6, ' ');
    for (char& c : suffix) {
        // The suffix need not be unique: the constructor tries another when the name is taken.
        c = kLetters[random() % kLetters.size()];
    }
    return suffix;
}

// Syncs a file or directory. A directory that cannot be synced is no failure:
// not every file system can.
bool sync(const std::filesystem::path& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = ::fsync(fd) == 0;
    // close may overwrite errno, and the commits report the one from fsync.
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

} // namespace

AtomicFile::AtomicFile(std::filesystem::path path, std::string_view tag, Watch watch)
    : m_path(std::move(path))
    , m_watch(std::move(watch))
{
    // For "out/a.db" and the tag "save" this gives "out/.a.db.save-", to which six random
    // characters are added.
    const std::string prefix
        = (directoryOf(m_path) / ("." + m_path.filename().string() + "." + std::string(tag) + "-")).string();
    // The watcher knows each name before the file exists, so that a signal
    // never finds a temporary file it was not told of.
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_temporary = prefix + randomSuffix();
        if (m_watch) {
            m_watch(m_temporary.c_str());
        }
        // O_EXCL makes open fail on an existing name, so a file of someone else is never taken
        // over. The umask narrows 0666 for a new target.
        const int fd = ::open(m_temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // The mode is set on the open file because the umask would have stripped bits from a
            // mode passed to open.
            if (const auto mode = existingMode(m_path)) {
                ::fchmod(fd, *mode);
            }
            ::close(fd);
            return;
        }
        // Only a taken name is worth another try; a missing directory, for example, ends the loop
        // at once.
        if (errno != EEXIST) {
            break;
        }
    }
    // Read before the watcher runs, since its calls may change errno.
    const std::string reason = systemReason();
    if (m_watch) {
        m_watch(nullptr);
    }
    m_temporary.clear();
    fail(reason);
}

AtomicFile::~AtomicFile()
{
    discard();
}

void AtomicFile::write(std::string_view content)
{
    // Without O_CREAT this fails once the object is finished, rather than making a new file.
    // O_TRUNC lets a second write replace the first.
    const int fd = ::open(m_temporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
        fail(systemReason());
    }
    while (!content.empty()) {
        const ssize_t written = ::write(fd, content.data(), content.size());
        // A signal interrupted the call before it wrote anything, so the same bytes are tried
        // again.
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            const std::string reason = written < 0 ? systemReason() : "the file could not be written whole";
            ::close(fd);
            fail(reason);
        }
        // write may take only part: of 10000 bytes with 4096 written, the next round offers the
        // remaining 5904.
        content.remove_prefix(static_cast<std::size_t>(written));
    }
    // Some file systems report a failed write only on close.
    if (::close(fd) != 0) {
        fail(systemReason());
    }
}

void AtomicFile::commit()
{
    // The content must be on disk before the rename; otherwise a crash could leave the name
    // pointing at a file without its data.
    if (!sync(m_temporary, O_RDONLY)) {
        const std::string reason = systemReason();
        discard();
        fail(reason);
    }
    if (std::rename(m_temporary.c_str(), m_path.c_str()) != 0) {
        // Saved first, because the unlink in discard may change errno.
        const std::string reason = systemReason();
        discard();
        fail(reason);
    }
    finish(true);
}

bool AtomicFile::commitWithoutReplacing()
{
    if (!sync(m_temporary, O_RDONLY)) {
        const std::string reason = systemReason();
        discard();
        fail(reason);
    }
    if (::renameat2(AT_FDCWD, m_temporary.c_str(), AT_FDCWD, m_path.c_str(), RENAME_NOREPLACE) != 0) {
        // Some file systems cannot rename without replacing; a hard link
        // refuses an existing name just the same.
        if (errno == EEXIST || (::link(m_temporary.c_str(), m_path.c_str()) != 0)) {
            // errno comes from renameat2 if that reported EEXIST, otherwise from link. It must be
            // read before discard.
            const bool taken = errno == EEXIST;
            const std::string reason = systemReason();
            discard();
            if (taken) {
                return false;
            }
            fail(reason);
        }
        ::unlink(m_temporary.c_str());
    }
    // After the hard link the content lives on under the target name, so both ways end as a rename
    // does.
    finish(true);
    return true;
}

void AtomicFile::discard()
{
    finish(false);
}

void AtomicFile::finish(bool renamed)
{
    // Makes repeated calls harmless, such as the destructor's discard after a commit.
    if (m_temporary.empty()) {
        return;
    }
    if (!renamed) {
        ::unlink(m_temporary.c_str());
    }
    // The watcher lets go of the path before it changes.
    if (m_watch) {
        m_watch(nullptr);
    }
    m_temporary.clear();
    if (renamed) {
        // Makes the new name durable.
        sync(directoryOf(m_path), O_RDONLY | O_DIRECTORY);
    }
}

void writeFileAtomically(const std::filesystem::path& path, std::string_view content, std::string_view tag)
{
    // If write or commit throws, the destructor of this object removes the temporary.
    AtomicFile file(path, tag);
    file.write(content);
    file.commit();
}

} // namespace pylo::data
