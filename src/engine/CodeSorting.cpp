#include "engine/CodeSorting.h"

#include <algorithm>
#include <unordered_set>

namespace pylo::engine {

void SortCodes(std::vector<std::int32_t>& codes)
{
    // Equal integers cannot be told apart, so any ascending sort leaves the
    // same sequence as the exchange sort.
    std::sort(codes.begin(), codes.end());
}

void UniqueCodes(std::vector<std::int32_t>& codes)
{
    std::unordered_set<std::int32_t> seen;
    seen.reserve(codes.size());
    std::size_t kept = 0;
    for (std::int32_t code : codes) {
        if (seen.insert(code).second) {
            codes[kept++] = code;
        }
    }
    codes.resize(kept);
}

} // namespace pylo::engine
