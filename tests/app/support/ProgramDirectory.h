#pragma once

#include "TempDirectory.h"

#include <QString>
#include <string>

namespace pylo::test {

// A program directory for one test: a fresh directory holding, unless told
// otherwise, data/pylo.sqlite, an empty but complete reference database.
class ProgramDirectory
{
public:
    explicit ProgramDirectory(bool withReferenceDatabase = true);

    // With a trailing '/', as the program's directory is given.
    std::string path() const;
    std::string file(const std::string& name) const;
    bool exists(const std::string& name) const;
    std::string read(const std::string& name) const;
    void write(const std::string& name, const std::string& content) const;
    // Writes an empty, complete reference database at the relative path.
    void writeReferenceDatabase(const std::string& name) const;

private:
    TempDirectory m_directory;
};

// Makes the directory the current one for its lifetime, where the error log
// is written.
class CurrentDirectory
{
public:
    explicit CurrentDirectory(const std::string& path);
    ~CurrentDirectory();
    CurrentDirectory(const CurrentDirectory&) = delete;
    CurrentDirectory& operator=(const CurrentDirectory&) = delete;

private:
    std::string m_previous;
};

} // namespace pylo::test
