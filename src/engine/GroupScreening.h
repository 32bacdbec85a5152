#pragma once

#include "engine/ScreeningRecords.h"

#include <cstdint>
#include <span>

namespace pylo::data {
class ReferenceDatabase;
}

namespace pylo::engine {

// Screens a prescription against itself (drug with drug), against food and
// against the adverse-reaction history. Returns 0 after a completed screening,
// kEmptyPrescriptionStatus when the prescription is empty; the result is
// cleared first either way. Failures of the reference data throw DataError.
std::int32_t ScreenGroup(data::ReferenceDatabase& db, std::span<const PrescriptionItem> prescription,
                         std::span<const HistoryItem> history, GroupScreeningResult& result);

} // namespace pylo::engine
