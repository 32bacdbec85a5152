#pragma once

#include "data/ReferenceRows.h"

#include <cstdint>
#include <vector>

// The reference's own forms of the small rules the kernels share, written out
// as the step-by-step screening states them, so that a fault in the fast
// kernels' versions shows up as a difference.
namespace pylo::reference {

// Ascending by exchange: for i from 0, every later value smaller than the one
// at i is swapped into place i.
void sortCodes(std::vector<std::int32_t>& codes);

// Keeps the first occurrence of each value, packed to the front in the order given.
void uniqueCodes(std::vector<std::int32_t>& codes);

struct CodeClassPair
{
    std::int32_t drugCode = 0;
    std::int32_t drugClass = 0;
};

// The exchange scheme of sortCodes on whole pairs, compared by class.
void sortPairsByClass(std::vector<CodeClassPair>& pairs);

// drug1oral + 2 x drug1topical + 4 x drug1systemic (drug2... for the second
// side), each flag read as an integer.
std::int32_t firstSide(const data::InteractionRow& row);
std::int32_t secondSide(const data::InteractionRow& row);

// 32 x symptom1 + 16 x symptom2 + 8 x symptom3 + 4 x symptom4 + 2 x symptom5
// + symptom6. The group review reads each flag as text and converts it; the
// single review reads it as an integer.
std::int32_t symptomsReadAsText(const data::ReactionRow& row);
std::int32_t symptomsReadAsIntegers(const data::ReactionRow& row);

} // namespace pylo::reference
