#pragma once

#include <cstddef>

namespace pylo::engine {

// The most items a group review takes from each list. A list that holds more
// is refused whole: no review runs and no item is kept.
inline constexpr std::size_t kMaxPrescriptionItems = 2499;
inline constexpr std::size_t kMaxHistoryItems = 1999;

constexpr bool exceedsReviewLimits(std::size_t prescriptionItems, std::size_t historyItems)
{
    return prescriptionItems > kMaxPrescriptionItems || historyItems > kMaxHistoryItems;
}

} // namespace pylo::engine
