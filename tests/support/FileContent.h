#pragma once

#include <filesystem>
#include <string>

namespace pylo::test {

// The bytes of a file as they are; empty when it cannot be read.
std::string readAll(const std::filesystem::path& path);

} // namespace pylo::test
