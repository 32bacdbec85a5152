#pragma once

#include <string>

namespace pylo::serve {

// The SHA-256 of a file's bytes in lower-case hex; empty when it cannot be read.
std::string fileSha256(const std::string& path);

} // namespace pylo::serve
