#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace pylo::engine {

// Sorts drug codes ascending in place.
void SortCodes(std::vector<std::int32_t>& codes);

// Keeps the first occurrence of each value, in the order given.
void UniqueCodes(std::vector<std::int32_t>& codes);

// The exchange sort the kernels use on records: for each i, every later record
// with a smaller key is swapped into place i. It is not stable, and the order
// it leaves among equal keys decides the order of group members, so the
// kernels rely on exactly this permutation.
template<typename Record, typename KeyOf> void exchangeSortBy(std::vector<Record>& records, KeyOf keyOf)
{
    const std::size_t count = records.size();
    for (std::size_t i = 0; i + 1 < count; ++i) {
        for (std::size_t j = i + 1; j < count; ++j) {
            if (keyOf(records[j]) < keyOf(records[i])) {
                std::swap(records[i], records[j]);
            }
        }
    }
}

} // namespace pylo::engine
