/*
 * Pins the exact order that SortCodes, UniqueCodes and exchangeSortBy leave in a vector, including
 * repeated codes and equal keys.
 */
#include "engine/CodeSorting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace pylo::engine {
namespace {

using ::testing::ElementsAre;

TEST(CodeSorting, SortsAscendingAndKeepsFirstOccurrences)
{
    std::vector<std::int32_t> codes = { 30, -2, 10, 30, 10, 0 };
    SortCodes(codes);
    EXPECT_THAT(codes, ElementsAre(-2, 0, 10, 10, 30, 30));
    UniqueCodes(codes);
    EXPECT_THAT(codes, ElementsAre(-2, 0, 10, 30));

    // Sorted input is not a precondition: the second 5 and the second 1 go although they are not
    // next to their equals.
    std::vector<std::int32_t> unsorted = { 5, 1, 5, 2, 1 };
    UniqueCodes(unsorted);
    EXPECT_THAT(unsorted, ElementsAre(5, 1, 2));

    std::vector<std::int32_t> empty;
    SortCodes(empty);
    UniqueCodes(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(CodeSorting, ExchangeSortLeavesEqualKeysInItsOwnUnstableOrder)
{
    // (key, tag): the swap of place 0 with the last record moves "a" behind "b".
    std::vector<std::pair<int, char>> records = { { 5, 'a' }, { 5, 'b' }, { 1, 'c' } };
    // A stable sort would keep "a" before "b" and fail the expectation below.
    exchangeSortBy(records, [](const auto& r) { return r.first; });
    EXPECT_THAT(records, ElementsAre(std::pair { 1, 'c' }, std::pair { 5, 'b' }, std::pair { 5, 'a' }));
}

} // namespace
} // namespace pylo::engine
