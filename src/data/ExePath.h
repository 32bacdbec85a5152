#pragma once

#include <string>

namespace pylo::data {

// Directory of the running executable with a trailing '/'.
std::string GetExePath();

} // namespace pylo::data
