#pragma once

#include "engine/ReviewRecords.h"

#include <nlohmann/json.hpp>

namespace pylo::screen {

// A review as one JSON object: counts, captions and the panels of each tab in
// on-screen order, top to bottom, each with its component name and the
// properties of its panel class.
nlohmann::ordered_json reviewToJson(const engine::Review& review);

} // namespace pylo::screen
