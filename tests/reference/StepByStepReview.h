#pragma once

#include "engine/ReviewBuilder.h"

#include <cstdint>
#include <string>

namespace pylo::engine {
class ScreeningData;
}

// Review building written out step by step (count the passing findings from
// the last one back, then create the panels from the last one back, numbered
// count - n + 1), the reference the engine's review building is compared with.
// The texts of a panel come from the engine's text lookups.
namespace pylo::reference {

engine::Review GroupCheck(engine::ScreeningData& data, const engine::GroupReviewInput& input, std::int32_t docLevel);

engine::Review Single(engine::ScreeningData& data, std::int32_t drugCode, const std::string& drugName,
                      std::int32_t docLevel);

} // namespace pylo::reference
