/*
 * Manages files under a temporary directory by relative name, and switches the process's current
 * directory for a scope. Paths are formed in file(), and both writers create missing parent
 * directories first.
 */
#include "ProgramDirectory.h"

#include "FileContent.h"
#include "data/ReferenceWriter.h"

#include <filesystem>
#include <fstream>

namespace pylo::test {

ProgramDirectory::ProgramDirectory(bool withReferenceDatabase)
{
    if (withReferenceDatabase) {
        writeReferenceDatabase("data/pylo.sqlite");
    }
}

std::string ProgramDirectory::path() const
{
    return m_directory.path().string() + "/";
}

std::string ProgramDirectory::file(const std::string& name) const
{
    return path() + name;
}

bool ProgramDirectory::exists(const std::string& name) const
{
    // With an error code, a failed lookup gives false instead of an exception.
    std::error_code ec;
    return std::filesystem::exists(file(name), ec);
}

std::string ProgramDirectory::read(const std::string& name) const
{
    return readAll(file(name));
}

void ProgramDirectory::write(const std::string& name, const std::string& content) const
{
    const std::filesystem::path target = file(name);
    std::filesystem::create_directories(target.parent_path());
    std::ofstream(target, std::ios::binary) << content;
}

void ProgramDirectory::writeReferenceDatabase(const std::string& name) const
{
    const std::filesystem::path target = file(name);
    std::filesystem::create_directories(target.parent_path());
    // Finished without adding any rows, which leaves the database empty.
    data::ReferenceWriter writer(target.string());
    writer.finish();
}

CurrentDirectory::CurrentDirectory(const std::string& path)
    : m_previous(std::filesystem::current_path().string())
{
    std::filesystem::current_path(path);
}

CurrentDirectory::~CurrentDirectory()
{
    // The error code keeps a failed return from throwing, which in a destructor would end the
    // process.
    std::error_code ec;
    std::filesystem::current_path(m_previous, ec);
}

} // namespace pylo::test
