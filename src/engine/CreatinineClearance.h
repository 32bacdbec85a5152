#pragma once

#include "engine/DoseRecords.h"

#include <optional>
#include <string>

namespace pylo::engine {

// The clearance a review uses: the one given, else Cockcroft–Gault from age,
// weight, sex and serum creatinine (adults only: the formula was derived in
// adults). Otherwise nullopt and `missing` says what was lacking.
std::optional<ClearanceUsed> creatinineClearance(const Patient& patient, std::string& missing);

// Cockcroft–Gault in mL/min: (140 − age) × weight [× 0.85 for women] / (0.815 × Scr µmol/L).
double cockcroftGault(double ageYears, double weightKg, Sex sex, double creatinineUmolL);

} // namespace pylo::engine
