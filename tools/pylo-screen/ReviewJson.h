#pragma once

#include "engine/ReviewRecords.h"

#include <cstddef>
#include <optional>
#include <string>

namespace pylo::screen {

class JsonWriter;

// A review as one JSON object: counts, captions and the panels of each tab in
// on-screen order, top to bottom, each with its component name and the
// properties of its panel class. A batch puts the input line's number first.
void writeReview(JsonWriter& writer, const engine::Review& review, std::optional<std::size_t> lineNumber = {});

std::string reviewToJson(const engine::Review& review, bool indented);

} // namespace pylo::screen
