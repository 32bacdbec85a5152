#pragma once

#include "TextSources.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pylo::mkdb {

// The dose rules' texts, in blocks headed "[ruleid]" with WHY, MAN and REF
// lines, stored as UTF-8. This file and doserule.tsv are given both or
// neither: without them the dose tables are empty.
inline constexpr std::string_view kDoseTextFile = "doserule_text.txt";
inline constexpr std::string_view kDoseRuleFile = "doserule.tsv";

// Parses the dose text blocks; throws DataError "file:line: ...".
std::vector<RuleTextEntry> parseDoseTextBlocks(const std::string& content, const std::string& fileName);

struct SourceProblem
{
    std::string fileName;
    std::size_t line = 0;
    std::string what;
};

// The faults of the dose sources: one file without the other, a row that
// cannot be read (an unknown kind or unit, a number that is none), a rule that
// is wrong (a maximum below a minimum, an age or clearance out of range, a
// kind without what it needs), a drug that C_nametokdc lacks, two rules whose
// bands overlap, a text of no rule, of an unknown type, given twice or empty,
// and a rule without one of its texts. `drugs` maps each defined drug code to its line.
std::vector<SourceProblem> checkDoseRuleSources(const TextSources& sources,
                                                const std::map<std::int32_t, std::size_t>& drugs);

} // namespace pylo::mkdb
