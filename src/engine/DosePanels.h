#pragma once

#include "engine/DoseScreening.h"
#include "engine/ReviewRecords.h"

#include <string>
#include <vector>

namespace pylo::engine {

class DoseRuleBook;

// The panels of a group review's dose findings, numbered 1 ... count in
// finding order and created from the last back, as the other panels are.
std::vector<DosePanel> buildDosePanels(const DoseRuleBook& book, const std::vector<DoseFinding>& findings,
                                       const std::vector<std::string>& prescriptionNames);

// What could not be checked, named as the prescription names the drugs.
std::vector<DoseNotCheckedEntry> doseNotCheckedEntries(const std::vector<DoseNotChecked>& notChecked,
                                                       const std::vector<std::string>& prescriptionNames);

// A single review's panels: each rule of the drug that passes the level.
std::vector<DosePanel> buildDoseRulePanels(const DoseRuleBook& book, std::int32_t drugCode, const std::string& drugName,
                                           std::int32_t level);

} // namespace pylo::engine
