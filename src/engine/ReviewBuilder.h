#pragma once

#include "engine/DoseRecords.h"
#include "engine/ReviewRecords.h"
#include "engine/ScreeningRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pylo::engine {

class ScreeningData;

// The two work lists of a group review, with the names by position.
struct GroupReviewInput
{
    std::vector<PrescriptionItem> prescription;
    std::vector<std::string> prescriptionNames;
    std::vector<HistoryItem> history;
    std::vector<std::string> historyNames;
    std::vector<std::string> otherReactionTexts; // sotherpar of each history item
    // The dose check runs when the patient or a dose is given; without them
    // the review is the four checks alone.
    std::optional<Patient> patient {};
    std::vector<std::optional<DoseOrder>> doses {}; // empty, or one per prescription item
};

// Runs the group review and builds its panels. A kernel failure gives a review
// with `error` set and no panels; failures of the later text lookups throw.
// Throws std::invalid_argument when the name lists do not match the items.
Review GroupCheck(ScreeningData& data, const GroupReviewInput& input, std::int32_t docLevel);

// Runs the single review of one drug and builds its panels.
Review Single(ScreeningData& data, std::int32_t drugCode, const std::string& drugName, std::int32_t docLevel);

} // namespace pylo::engine
