#pragma once

#include <string>

namespace pylo::bench {

// Generates the default-size reference database at `path` unless it is there:
// it takes a while, so it is kept between runs. Written under a temporary name,
// so an interrupted run leaves no half-made database behind.
void ensureGeneratedDatabase(const std::string& path);

} // namespace pylo::bench
