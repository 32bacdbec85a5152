#pragma once

#include "data/DrugNameSearch.h"

#include <cstddef>
#include <string>

namespace pylo::screen {

// A name search as the search window runs it, printed as one JSON object:
// found, the notice shown (or null), the index in force after a prefix search
// (null for a contains search) and at most `limit` rows: from the match
// onward in index order, or the matching rows in the query's order.
std::string searchToJson(const data::DrugNameDictionary& dictionary, const data::SearchRequest& request,
                         std::size_t limit);

} // namespace pylo::screen
