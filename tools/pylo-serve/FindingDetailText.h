#pragma once

#include "engine/ReviewRecords.h"

#include <string>

namespace pylo::data {
class ReferenceDatabase;
}

namespace pylo::serve {

// The text of the detail report of one finding of a review, as the desktop program's report window
// shows it, in plain lines separated by "\n": the caption, the drugs, the grades, then the report's
// sections. `panelName` is the result panel's name; "" when the review has no such panel.
std::string findingDetailText(const engine::Review& review, const std::string& panelName, data::ReferenceDatabase& db);

} // namespace pylo::serve
