#pragma once

#include <filesystem>
#include <string>

namespace pylo::test {

// A fresh directory under the system's temporary directory, removed with its
// contents when the object goes.
class TempDirectory
{
public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

} // namespace pylo::test
