/*
 * Ties a uniquely named directory to the lifetime of an object.
 */
#include "TempDirectory.h"

#include <cstdlib>
#include <stdexcept>

namespace pylo::test {

TempDirectory::TempDirectory()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "pylo-test-XXXXXX").string();
    // Replaces the X characters in place with a unique ending.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary directory");
    }
    m_path = pattern;
}

TempDirectory::~TempDirectory()
{
    // With an error code, a failed removal does not throw from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

} // namespace pylo::test
