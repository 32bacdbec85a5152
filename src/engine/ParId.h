#pragma once

#include <cstdint>
#include <string_view>

namespace pylo::engine {

// The six-character '0'/'1' text of the history list as a SymptomSet: a '1'
// at position i (1-based) adds 2^(6-i); anything else, and characters after
// the sixth, add nothing.
std::int32_t ParIdToSymptoms(std::string_view sParID);

} // namespace pylo::engine
