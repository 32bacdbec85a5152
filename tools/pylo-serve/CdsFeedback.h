#pragma once

#include "CdsRequest.h"
#include "RecordService.h"
#include "RecordStore.h"
#include "engine/ReviewRecords.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace pylo::serve {

// Makes the cards of a recorded CDS review ready for feedback: each card gets
// a `uuid`, kept with its finding in the record (a card that shows no finding
// is recorded as a notice); each finding's card gets `overrideReasons`; a
// drug-drug card gets a suggestion to cancel each draft order it involves.
// `origins` names each card's panel ("" for a notice), `panels` each
// finding's panel in the record.
void addFeedbackFields(nlohmann::ordered_json& cards, const std::vector<std::string>& origins, const CdsReview& call,
                       const engine::Review& review, const std::vector<std::string>& panels, ReviewRecord& record,
                       const std::vector<OverrideReason>& reasons);

} // namespace pylo::serve
