#pragma once

#include <string>

namespace pylo::serve {

// A field of a CSV line: quoted, with its quotes doubled, when it holds a
// comma, a quote or a line break. A text a spreadsheet would run as a formula
// (one that starts with = + - @, a tab or a carriage return) is given a single
// quote in front and quoted, so that it is shown as the text it is.
std::string csvField(const std::string& text);

} // namespace pylo::serve
