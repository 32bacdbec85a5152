#pragma once

#include "engine/ScreeningRecords.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pylo::engine {

class ReferenceIndex;

// The ATC prefix lengths of the five ATC levels.
inline constexpr std::size_t kAtcLevelLengths[] = { 1, 3, 4, 5, 7 };

// Compares the prescription's items with each other (never with the history).
// A drug listed again is a same-ingredient finding of its first item and the
// later one, naming the drug; the later item is compared with nothing else.
// Of the other pairs, one sharing a drug code or an ingredient (class-0
// partoingredient rows) is a same-ingredient finding; otherwise a pair whose
// ATC codes share a prefix with a rule whose routes both items may take is a
// same-group finding, for the longest such prefix. Findings in (position1,
// position2) order. A value of the reference data that cannot be read throws
// DataError.
void ScreenDuplicates(const ReferenceIndex& index, std::span<const PrescriptionItem> prescription,
                      std::vector<DuplicateFinding>& findings);

// The prefixes with a rule that a drug falls under: for each of its ATC codes
// in row order, broadest first, each prefix once.
std::vector<std::string> DuplicateGroupsOf(const ReferenceIndex& index, std::int32_t drugCode);

} // namespace pylo::engine
