#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pylo::engine {

// RouteSet: 1 oral, 2 topical, 4 systemic; 7 all routes (none chosen).
inline constexpr std::int32_t kAllRoutes = 7;
inline constexpr std::int32_t kTopicalRoute = 2;
// SymptomSet: 32 drug rash, 16 shock, 8 asthma, 4 nausea, 2 anaemia, 1 other; 63 all.
inline constexpr std::int32_t kAllSymptoms = 63;

// Status of ScreenGroup for a prescription without items.
inline constexpr std::int32_t kEmptyPrescriptionStatus = -1000;

// Findings refer to drugs by 1-based position in the input sequences.

struct PrescriptionItem
{
    std::int32_t drugCode = 0;
    std::int32_t route = kAllRoutes;
};

struct HistoryItem
{
    std::int32_t drugCode = 0;
    std::int32_t symptoms = kAllSymptoms;
};

// Invariant: (drugClass1, drugClass2) is the key of the interactions row.
struct DrugDrugFinding
{
    std::int32_t position1 = 0;
    std::int32_t position2 = 0;
    std::int32_t drugClass1 = 0;
    std::int32_t drugClass2 = 0;
    bool operator==(const DrugDrugFinding&) const = default;
};

struct DrugFoodFinding
{
    std::int32_t position = 0;
    std::int32_t drugClass = 0;
    std::int32_t foodClass = 0;
    bool operator==(const DrugFoodFinding&) const = default;
};

// Classes are 0 and 0 for a finding by the ingredient rule.
struct ReactionFinding
{
    std::int32_t prescriptionPosition = 0;
    std::int32_t historyPosition = 0;
    std::int32_t reactionClass1 = 0;
    std::int32_t reactionClass2 = 0;
    std::int32_t symptoms = 0;
    bool operator==(const ReactionFinding&) const = default;
};

// One interactions row of a single review.
struct ClassPair
{
    std::int32_t drugClass1 = 0;
    std::int32_t drugClass2 = 0;
    bool operator==(const ClassPair&) const = default;
};

// One parmain row of a single review.
struct SingleReactionFinding
{
    std::int32_t reactionClass1 = 0;
    std::int32_t reactionClass2 = 0;
    std::int32_t symptoms = 0;
    bool operator==(const SingleReactionFinding&) const = default;
};

// The grading codes of the first interactions row of a class pair.
struct InteractionGrades
{
    std::string onsetcode;
    std::string severitycode;
    std::string documentationcode;
    bool operator==(const InteractionGrades&) const = default;
};

enum class DuplicateKind : std::int32_t
{
    SameIngredient = 1, // a drug code or an ingredient in both
    SameGroup = 2 // ATC codes under one duplicate-therapy rule
};

// Two prescription items that duplicate each other (position1 < position2).
struct DuplicateFinding
{
    std::int32_t position1 = 0;
    std::int32_t position2 = 0;
    DuplicateKind kind = DuplicateKind::SameIngredient;
    // SameIngredient: the shared entries (drug codes or ingredient codes), in
    // the order of the first item's code and then its ingredients.
    std::vector<std::int32_t> sharedCodes;
    // The closest rule both items fall under (its atcprefix): a SameGroup
    // finding's group; for SameIngredient the group whose grade bounds its own,
    // empty when there is none.
    std::string atcPrefix;
    bool operator==(const DuplicateFinding&) const = default;
};

// A duplicategroup row as review building reads it.
struct DuplicateRuleFacts
{
    std::string atcPrefix;
    std::string groupName;
    InteractionGrades grades;
    bool operator==(const DuplicateRuleFacts&) const = default;
};

// What a kernel hands back: three sequences in the order it produced them.
template<typename DrugDrug, typename DrugFood, typename Reaction> struct ScreeningResult
{
    std::vector<DrugDrug> drugDrug;
    std::vector<DrugFood> drugFood;
    std::vector<Reaction> reactions;
    bool operator==(const ScreeningResult&) const = default;
};

using GroupScreeningResult = ScreeningResult<DrugDrugFinding, DrugFoodFinding, ReactionFinding>;
using SingleScreeningResult = ScreeningResult<ClassPair, ClassPair, SingleReactionFinding>;

} // namespace pylo::engine
