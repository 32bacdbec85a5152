#pragma once

#include "engine/ScreeningRecords.h"

#include <cstdint>

namespace pylo::engine {

class ReferenceIndex;

// Lists what the reference data holds for one drug: the interactions rows of
// its classes (drug-drug rows, and all other rows as drug-food) and the
// parmain rows of its non-zero reaction classes. No route or symptom test
// applies. Returns 0; a value that cannot be read throws DataError.
std::int32_t ScreenSingle(const ReferenceIndex& index, std::int32_t drugCode, SingleScreeningResult& result);

} // namespace pylo::engine
