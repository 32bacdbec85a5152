#pragma once

#include <string>
#include <string_view>

namespace pylo::data {

// A text made safe to write on one line of a log or a message: line breaks,
// tabs and other control characters become "\n", "\r", "\t" or "\xNN", a
// backslash becomes "\\", and a byte that is not part of valid UTF-8 becomes
// "\xNN". Valid UTF-8, Chinese included, is kept as it is.
std::string printableText(std::string_view text);

} // namespace pylo::data
