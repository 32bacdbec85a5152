#pragma once

#include "engine/ReviewRecords.h"

#include <cstdint>
#include <string>

namespace pylo::engine {

// The three tabs of the result window, left to right.
enum class ResultTab
{
    DrugDrug = 0,
    DrugFood = 1,
    Reaction = 2
};

// The result window's caption for a tab: the kind of review and, on the two
// interaction tabs, the wording of the documentation level (empty outside
// 1 ... 5). Any kind other than a single review reads as a group review.
std::string resultWindowCaption(ResultTab tab, std::int32_t checkKind, std::int32_t docLevel);

} // namespace pylo::engine
