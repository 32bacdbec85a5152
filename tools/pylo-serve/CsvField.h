#pragma once

#include <string>

namespace pylo::serve {

// A field of a CSV line: quoted, with its quotes doubled, when it holds a
// comma, a quote or a line break.
std::string csvField(const std::string& text);

} // namespace pylo::serve
