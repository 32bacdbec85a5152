#pragma once

#include "engine/DoseRecords.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pylo::engine {

class DoseRuleBook;

// What the dose check gives for one prescription.
struct DoseScreening
{
    std::vector<DoseFinding> findings; // by position, then the drug's rule order
    std::vector<DoseNotChecked> notChecked; // by position, each (kind, reason) once
    std::optional<ClearanceUsed> clearance; // when one was given or could be computed
};

// Checks each item against its drug's rules that take the item's route and
// pass the documentation level. A rule applies when the patient falls in its
// age and clearance bands (and is pregnant or lactating for those kinds). A
// kind whose band cannot be chosen (no age, no clearance), or a limit that
// needs what was not given (the dose, the frequency, the weight of a per-kg
// limit), is listed as not checked instead. `orders` is empty or holds one
// entry per item. Throws DataError for a drug whose rules cannot be read.
DoseScreening ScreenDoses(const DoseRuleBook& book, std::span<const PrescriptionItem> prescription,
                          std::span<const std::optional<DoseOrder>> orders, const Patient& patient,
                          std::int32_t docLevel);

// How a rule reads in a single review: "成人：每次最大量 1 g，每日最大量 4 g".
std::string describeDoseRule(const DoseRule& rule);

} // namespace pylo::engine
