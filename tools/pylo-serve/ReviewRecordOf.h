#pragma once

#include "RecordStore.h"
#include "ReviewRequest.h"
#include "engine/ReviewRecords.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

namespace pylo::serve {

struct DatabaseFacts;

// What a record says about the call besides the review: where it came from and for whom.
struct RecordContext
{
    std::string route;
    std::string caller;
    std::string patientId;
    std::string encounterId;
    screen::ReviewContext review;
};

// The input of a group review as recorded: codes, names, routes, the history with its symptoms.
nlohmann::ordered_json recordedInput(const engine::GroupReviewInput& input);

// The record of an answered review. Each finding's `panel` in `panels` is the
// name of the result panel it was built from, in the order of the findings.
ReviewRecord reviewRecordOf(const RecordContext& context, nlohmann::ordered_json input, std::int32_t docLevel,
                            const engine::Review& review, const DatabaseFacts& facts, const std::string& version,
                            std::chrono::microseconds taken, std::vector<std::string>* panels = nullptr);

} // namespace pylo::serve
