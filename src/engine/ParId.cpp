/*
 * Turns flag text into a bit set, first character highest: "101000" gives 32 + 8 = 40.
 */
#include "engine/ParId.h"

namespace pylo::engine {

std::int32_t ParIdToSymptoms(std::string_view sParID)
{
    std::int32_t symptoms = 0;
    for (std::size_t i = 0; i < 6 && i < sParID.size(); ++i) {
        if (sParID[i] == '1') {
            symptoms += 1 << (5 - i);
        }
    }
    return symptoms;
}

} // namespace pylo::engine
