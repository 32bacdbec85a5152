#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pylo::engine {

// The short symptom line of a result panel ("药疹;休克;..."); for the bit of
// other reactions "其它反应:" and otherText, or "其它反应." when it is empty.
// Empty for a set above 63.
std::string GetSymptomText(std::int32_t symptoms, std::string_view otherText);

// The long symptom line of the detail reports, with full-width semicolons.
std::string GetSymptomDetailText(std::int32_t symptoms);

} // namespace pylo::engine
