#pragma once

#include "engine/ScreeningRecords.h"

#include <cstdint>

namespace pylo::data {
class ReferenceDatabase;
}

namespace pylo::engine {

// Lists what the reference data holds for one drug: the interactions rows of
// its classes (drug-drug rows, and all other rows as drug-food) and the
// parmain rows of its non-zero reaction classes. No route or symptom test
// applies. Returns 0; failures of the reference data throw DataError.
std::int32_t ScreenSingle(data::ReferenceDatabase& db, std::int32_t drugCode, SingleScreeningResult& result);

} // namespace pylo::engine
