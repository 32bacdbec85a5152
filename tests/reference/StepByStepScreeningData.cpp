#include "StepByStepScreening.h"
#include "data/ReferenceDatabase.h"

namespace pylo::reference {

std::int32_t StepByStepScreeningData::ScreenGroup(std::span<const engine::PrescriptionItem> prescription,
                                                  std::span<const engine::HistoryItem> history,
                                                  engine::GroupScreeningResult& result)
{
    return reference::ScreenGroup(database(), prescription, history, result);
}

std::int32_t StepByStepScreeningData::ScreenSingle(std::int32_t drugCode, engine::SingleScreeningResult& result)
{
    return reference::ScreenSingle(database(), drugCode, result);
}

bool StepByStepScreeningData::PassesDocLevel(std::int32_t class1, std::int32_t class2, std::int32_t level)
{
    return database().interactionDocumentedAtLeast(class1, class2, level);
}

std::optional<engine::InteractionGrades> StepByStepScreeningData::firstInteractionGrades(std::int32_t class1,
                                                                                         std::int32_t class2)
{
    auto row = database().firstInteraction(class1, class2);
    if (!row) {
        return std::nullopt;
    }
    return engine::InteractionGrades { row->onsetcode, row->severitycode, row->documentationcode };
}

} // namespace pylo::reference
