#pragma once

#include <cstddef>
#include <string_view>

namespace pylo::data {

// The length of the valid UTF-8 sequence starting at byte `i` of `text`, or 0
// when none starts there (a stray byte, an overlong form, a surrogate, a cut
// sequence). ASCII bytes are not sequences here: 0.
std::size_t utf8SequenceLength(std::string_view text, std::size_t i);

} // namespace pylo::data
