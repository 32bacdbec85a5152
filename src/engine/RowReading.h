#pragma once

#include "data/DuplicateGroupMembers.h"
#include "data/ReferenceRows.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pylo::engine {

enum class InteractionSide
{
    First, // drug1oral, drug1topical, drug1systemic
    Second // drug2...
};

// oral + 2 x topical + 4 x systemic of one side, each flag read as an integer.
std::int32_t routeSideOf(const data::InteractionRow& row, InteractionSide side);

// drugoral + 2 x drugtopical + 4 x drugsystemic of a duplicate-therapy rule.
std::int32_t duplicateRoutesOf(const data::DuplicateGroupRow& row);

// The prefixes a rule's atcprefix names; throws DataError when they cannot be read.
std::vector<data::DuplicateGroupMember> duplicateMembersOf(const std::string& atcPrefix);

// 32 x symptom1 + ... + symptom6. The group review reads each flag as text and
// converts it (an empty flag is an error); the single review reads it as an
// integer (an empty flag is 0). Both throw DataError on a flag that is not a number.
std::int32_t symptomSetFromText(const data::ReactionRow& row);
std::int32_t symptomSetFromIntegers(const data::ReactionRow& row);

} // namespace pylo::engine
