#pragma once

#include "engine/Grading.h"
#include "engine/ReviewRecords.h"
#include "engine/ScreeningRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pylo::engine {

class ScreeningData;

inline constexpr const char* kSameIngredientKind = "相同成分";
inline constexpr const char* kSameGroupKind = "同组药物";

// A same-ingredient duplicate is a fact of the two products, not graded
// evidence: it carries this grading and is shown at every documentation level;
// its severity is bounded by that of the group both drugs fall under, and two
// topical forms are at most minor.
inline constexpr Grading kSameIngredientGrading { Onset::None, Severity::Major, Documentation::WellEstablished };

// Whether a rule's documentation code is a number >= level, as for interactions.
bool passesDocLevel(const DuplicateRuleFacts& rule, std::int32_t level);

// "M01A 非甾体抗炎药"; a group of several prefixes "C03AA/C03BA 噻嗪类利尿药".
std::string groupTitle(const DuplicateRuleFacts& rule);

// Names of drug codes read so far in one review.
using IngredientNames = std::unordered_map<std::int32_t, std::optional<std::string>>;

// The names of shared entries, joined by "、": each the drug's first name of
// kind C, else the name of the prescription item with that code, else its code.
std::string sharedIngredientNames(ScreeningData& data, const std::vector<std::int32_t>& codes,
                                  const std::vector<PrescriptionItem>& prescription,
                                  const std::vector<std::string>& prescriptionNames, IngredientNames& known);

// The panels of a group review's findings: the group findings below the
// documentation level are left out; the others are numbered 1 ... count in
// finding order and created from the last back, as the interaction panels are.
std::vector<DuplicatePanel> buildDuplicatePanels(ScreeningData& data, const std::vector<DuplicateFinding>& findings,
                                                 const std::vector<PrescriptionItem>& prescription,
                                                 const std::vector<std::string>& prescriptionNames, std::int32_t level);

// A single review's panels: the groups the drug belongs to, one each.
std::vector<DuplicatePanel> buildGroupPanels(ScreeningData& data, const std::vector<std::string>& prefixes,
                                             const std::string& drugName, std::int32_t level);

} // namespace pylo::engine
