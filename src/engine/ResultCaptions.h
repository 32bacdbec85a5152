#pragma once

#include "engine/ReviewRecords.h"

#include <cstdint>
#include <string>

namespace pylo::engine {

// The four tabs of the result window, left to right.
enum class ResultTab
{
    DrugDrug = 0,
    DrugFood = 1,
    Reaction = 2,
    Duplicate = 3
};

// The result window's caption for a tab: the kind of review and, on the two
// interaction tabs and the duplicate-therapy tab, the wording of the documentation level (empty outside
// 1 ... 5). Any kind other than a single review reads as a group review.
std::string resultWindowCaption(ResultTab tab, std::int32_t checkKind, std::int32_t docLevel);

// The caption with the drug a single review is about, so that a window or
// page never leaves the reader guessing; unchanged without a name.
std::string withReviewedDrug(const std::string& caption, const std::string& drugName);

// What an empty tab or report section says in place of findings: none were
// found, at the documentation level chosen (its wording, GetDocLevelName)
// where the tab has levels.
std::string nothingFoundText(ResultTab tab, const std::string& levelName);

} // namespace pylo::engine
