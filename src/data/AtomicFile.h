#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

namespace pylo::data {

// A file that is replaced whole or not at all. It is written as a temporary
// file beside it (".<name>.<tag>-XXXXXX", so on the same file system), which
// commit() syncs to disk and renames onto the name. The temporary is removed
// when the object goes without a commit, so a failed write leaves the name
// with what it held before and nothing else behind.
class AtomicFile
{
public:
    // Told the temporary's path while it exists, nullptr once it is gone or
    // renamed: a signal handler can then remove it.
    using Watch = std::function<void(const char* temporaryPath)>;

    // Makes the empty temporary file: the permissions of the file it will
    // replace, else the usual ones. Throws DataError with the reason, as the
    // system words it, when it cannot.
    AtomicFile(std::filesystem::path path, std::string_view tag, Watch watch = {});
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    const std::filesystem::path& temporaryPath() const { return m_temporary; }

    // Writes the whole content into the temporary file, in place of what it
    // held. Throws DataError with the reason when it cannot.
    void write(std::string_view content);

    // Syncs the temporary file, renames it onto the path and syncs the
    // directory. Throws DataError with the reason when any of it fails; the
    // temporary is then removed.
    void commit();

    // As commit(), but a name that exists already is left as it is: false
    // then (also when the name appeared while the file was written).
    bool commitWithoutReplacing();

    // Removes the temporary file now.
    void discard();

private:
    void finish(bool renamed);

    std::filesystem::path m_path;
    std::filesystem::path m_temporary;
    Watch m_watch;
};

// Replaces the file with the content as one step. Throws DataError with the
// reason when it cannot; the file then holds what it held before.
void writeFileAtomically(const std::filesystem::path& path, std::string_view content, std::string_view tag);

} // namespace pylo::data
