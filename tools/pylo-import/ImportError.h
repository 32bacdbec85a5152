#pragma once

#include <stdexcept>
#include <string>

namespace pylo::importer {

enum class ImportFailure
{
    BadInput, // the source tables or the command line: the user can mend them
    Output, // the output file could not be written
    Cancelled // stopped by the user
};

// A failure of the import with a message that names the file, table or field.
class ImportError : public std::runtime_error
{
public:
    ImportError(ImportFailure kind, const std::string& message)
        : std::runtime_error(message)
        , m_kind(kind)
    {
    }

    ImportFailure kind() const { return m_kind; }

private:
    ImportFailure m_kind;
};

[[noreturn]] inline void badInput(const std::string& message)
{
    throw ImportError(ImportFailure::BadInput, message);
}

} // namespace pylo::importer
