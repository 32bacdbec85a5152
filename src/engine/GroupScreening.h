#pragma once

#include "engine/ScreeningRecords.h"

#include <cstdint>
#include <span>

namespace pylo::engine {

class ReferenceIndex;

// Screens a prescription against itself (drug with drug), against food and
// against the adverse-reaction history. Returns 0 after a completed screening,
// kEmptyPrescriptionStatus when the prescription is empty; the result is
// cleared first either way. A value of the reference data that cannot be read
// throws DataError when the screening reaches it.
std::int32_t ScreenGroup(const ReferenceIndex& index, std::span<const PrescriptionItem> prescription,
                         std::span<const HistoryItem> history, GroupScreeningResult& result);

} // namespace pylo::engine
