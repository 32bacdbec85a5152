/*
 * Streams a whole file into memory in binary mode, so line endings arrive untranslated.
 */
#include "FileContent.h"

#include <fstream>
#include <sstream>

namespace pylo::test {

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

} // namespace pylo::test
