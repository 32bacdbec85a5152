#pragma once

#include "engine/ReviewBuilder.h"
#include "engine/ReviewLimits.h"

#include <cstddef>

namespace pylo::data {
class WorkDatabase;
}

namespace pylo::results {

// The two lists of a group review as read from the work tables, in row order.
// Every row is counted; when a list holds more than the review limits, no
// review runs and no item is kept.
struct WorkLists
{
    engine::GroupReviewInput input;
    std::size_t prescriptionCount = 0;
    std::size_t historyCount = 0;

    bool tooMany() const { return engine::exceedsReviewLimits(prescriptionCount, historyCount); }
};

// The prescription rows of tmp_inte.
std::size_t countPrescription(data::WorkDatabase& work);
// Reads tmp_inte and tmp_par. Throws DataError naming the table when one
// cannot be read.
WorkLists readWorkLists(data::WorkDatabase& work);

} // namespace pylo::results
