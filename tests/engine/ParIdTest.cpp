/*
 * Pins how ParIdToSymptoms reads a text as six flags worth 32 down to 1: only '1' sets a bit,
 * missing positions count as 0, and characters after the sixth are ignored.
 */
#include "engine/ParId.h"

#include <gtest/gtest.h>

namespace pylo::engine {
namespace {

TEST(ParIdToSymptoms, ReadsSixPositionsMostSignificantFirst)
{
    const struct
    {
        const char* sParID;
        std::int32_t symptoms;
    } cases[] = {
        { "111111", 63 }, { "000000", 0 },    { "100001", 33 }, { "1", 32 },
        { "", 0 },        { "11111111", 63 }, { "010000", 16 }, { "1x1 11", 32 + 8 + 2 + 1 },
        { "2222221", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sParID);
        EXPECT_EQ(ParIdToSymptoms(c.sParID), c.symptoms);
    }
}

} // namespace
} // namespace pylo::engine
