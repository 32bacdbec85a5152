/*
 * Builds a repeatable review input; the drug codes and the callback draw from one generator, so a
 * callback that draws changes the drugs after it.
 */
#include "RandomReview.h"

#include "ReferenceGenerator.h"

#include <string>

namespace pylo::bench {

engine::GroupReviewInput
randomGroupReview(std::uint64_t seed, int drugs,
                  const std::function<void(std::mt19937_64&, engine::GroupReviewInput&)>& eachItem)
{
    std::mt19937_64 random(seed);
    const gendb::GeneratorOptions sizes;
    engine::GroupReviewInput input;
    for (int i = 0; i < drugs; ++i) {
        // Codes run from kFirstDrugCode to kFirstDrugCode + sizes.drugs - 1 and may repeat.
        input.prescription.push_back(
            { gendb::kFirstDrugCode + static_cast<std::int32_t>(random() % sizes.drugs), engine::kAllRoutes });
        input.prescriptionNames.push_back("药" + std::to_string(i));
        if (eachItem) {
            eachItem(random, input);
        }
    }
    // The three history lists stay in step, one entry each.
    input.history.push_back({ gendb::kFirstDrugCode, engine::kAllSymptoms });
    input.historyNames.emplace_back("史");
    input.otherReactionTexts.emplace_back();
    return input;
}

} // namespace pylo::bench
