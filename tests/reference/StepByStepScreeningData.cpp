/*
 * Connects the step-by-step screening to the ScreeningData interface, so that review building can
 * run on it unchanged. The screening calls and the duplicate group list are forwarded to the free
 * functions of this namespace together with the database. Rules and grades are read straight from
 * the database on each call, with nothing kept in between.
 */
#include "StepByStepScreening.h"
#include "data/ReferenceDatabase.h"

namespace pylo::reference {

std::int32_t StepByStepScreeningData::ScreenGroup(std::span<const engine::PrescriptionItem> prescription,
                                                  std::span<const engine::HistoryItem> history,
                                                  engine::GroupScreeningResult& result)
{
    // The reference:: prefix is needed: the plain name would find this member, which takes no
    // database.
    return reference::ScreenGroup(database(), prescription, history, result);
}

std::int32_t StepByStepScreeningData::ScreenSingle(std::int32_t drugCode, engine::SingleScreeningResult& result)
{
    return reference::ScreenSingle(database(), drugCode, result);
}

void StepByStepScreeningData::ScreenDuplicates(std::span<const engine::PrescriptionItem> prescription,
                                               std::vector<engine::DuplicateFinding>& findings)
{
    reference::ScreenDuplicates(database(), prescription, findings);
}

std::vector<std::string> StepByStepScreeningData::duplicateGroupsOf(std::int32_t drugCode)
{
    return reference::DuplicateGroupsOf(database(), drugCode);
}

std::optional<engine::DuplicateRuleFacts> StepByStepScreeningData::duplicateRule(const std::string& atcPrefix)
{
    auto row = database().firstDuplicateGroup(atcPrefix);
    // No row means no rule, which the caller sees as an empty optional.
    if (!row) {
        return std::nullopt;
    }
    // The braces fill the grades by position: onset, severity, documentation.
    return engine::DuplicateRuleFacts { row->atcprefix,
                                        row->groupname,
                                        { row->onsetcode, row->severitycode, row->documentationcode } };
}

bool StepByStepScreeningData::PassesDocLevel(std::int32_t class1, std::int32_t class2, std::int32_t level)
{
    return database().interactionDocumentedAtLeast(class1, class2, level);
}

std::optional<engine::InteractionGrades> StepByStepScreeningData::firstInteractionGrades(std::int32_t class1,
                                                                                         std::int32_t class2)
{
    // Only the first row for the key counts, the same row that the group screening uses for its
    // drug-drug check.
    auto row = database().firstInteraction(class1, class2);
    if (!row) {
        return std::nullopt;
    }
    return engine::InteractionGrades { row->onsetcode, row->severitycode, row->documentationcode };
}

} // namespace pylo::reference
