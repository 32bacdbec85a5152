#pragma once

#include <stdexcept>
#include <string>

namespace pylo::data {

// A failure of the table layer: a file that cannot be opened, a missing table
// or column, a value that cannot be read as asked. It ends the operation that
// met it and carries a message naming what failed.
class DataError : public std::runtime_error
{
public:
    explicit DataError(const std::string& message)
        : std::runtime_error(message)
    {
    }
};

} // namespace pylo::data
