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
// An item's ATC codes are its drug's and those of the drug's ingredients
// (class-0 partoingredient rows), so a combination product duplicates what its
// parts duplicate. A drug listed again on the same route is a same-ingredient
// finding of its first item and the later one, naming the drug; the later item
// is compared with nothing else. Of the other pairs, one sharing a drug code
// or an ingredient is a same-ingredient finding unless one item is topical
// only and the other never topical; otherwise a pair that falls under one
// duplicate rule, each item on a route the rule counts for it, is a same-group
// finding of the closest such rule: the one of the longest level (its shortest
// prefix), then the first atcprefix. Each finding names the closest rule of
// the pair (DuplicateFinding::atcPrefix). Findings in (position1, position2)
// order. A value of the reference data that cannot be read throws DataError.
void ScreenDuplicates(const ReferenceIndex& index, std::span<const PrescriptionItem> prescription,
                      std::vector<DuplicateFinding>& findings);

// The rules (their atcprefix) that a drug falls under on any route: for each
// of its ATC codes in row order, then its ingredients', broadest first, each once.
std::vector<std::string> DuplicateGroupsOf(const ReferenceIndex& index, std::int32_t drugCode);

// The route rule of a same-ingredient pair: a topical form with one that is
// never topical is no duplicate (an unknown route may be any).
bool routesMayDuplicate(std::int32_t route1, std::int32_t route2);

} // namespace pylo::engine
