#pragma once

#include "engine/ReviewRecords.h"

#include <string>

namespace pylo::test {

// A review as nlohmann writes it from a tree: the keys and order of
// pylo-screen's output, compact, bytes that are not UTF-8 replaced by U+FFFD.
// pylo-screen's own writer must give the same text.
std::string nlohmannReviewJson(const engine::Review& review);

} // namespace pylo::test
