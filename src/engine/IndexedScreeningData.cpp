/*
 * Answers screening queries from the index in memory. Screenings go on to the free kernels with
 * the index, while the small queries look up one rule or class pair and turn a missing entry into
 * false or an empty optional.
 */
#include "engine/IndexedScreeningData.h"

#include "engine/DuplicateScreening.h"
#include "engine/GroupScreening.h"
#include "engine/SingleScreening.h"

namespace pylo::engine {

std::int32_t IndexedScreeningData::ScreenGroup(std::span<const PrescriptionItem> prescription,
                                               std::span<const HistoryItem> history, GroupScreeningResult& result)
{
    // The engine:: prefix is needed: a plain ScreenGroup would find this member function, which
    // takes no index.
    return engine::ScreenGroup(m_index, prescription, history, result);
}

std::int32_t IndexedScreeningData::ScreenSingle(std::int32_t drugCode, SingleScreeningResult& result)
{
    return engine::ScreenSingle(m_index, drugCode, result);
}

void IndexedScreeningData::ScreenDuplicates(std::span<const PrescriptionItem> prescription,
                                            std::vector<DuplicateFinding>& findings)
{
    engine::ScreenDuplicates(m_index, prescription, findings);
}

std::vector<std::string> IndexedScreeningData::duplicateGroupsOf(std::int32_t drugCode)
{
    return DuplicateGroupsOf(m_index, drugCode);
}

std::optional<DuplicateRuleFacts> IndexedScreeningData::duplicateRule(const std::string& atcPrefix)
{
    const auto* rule = m_index.duplicateRule(atcPrefix);
    if (rule == nullptr) {
        return std::nullopt;
    }
    return rule->facts;
}

bool IndexedScreeningData::PassesDocLevel(std::int32_t class1, std::int32_t class2, std::int32_t level)
{
    const auto* key = m_index.interactionKey(class1, class2);
    // A pair without a readable documentation fails at any level. Rows with 2 and 4 pass level 4
    // but not 5.
    return key != nullptr && key->hasDocumentation && key->maxDocumentation >= level;
}

std::optional<InteractionGrades> IndexedScreeningData::firstInteractionGrades(std::int32_t class1, std::int32_t class2)
{
    const auto* key = m_index.interactionKey(class1, class2);
    if (key == nullptr) {
        return std::nullopt;
    }
    // These are the grades of the pair's first row, so their documentation can be lower than the
    // best one PassesDocLevel compares.
    return m_index.grades(*key);
}

} // namespace pylo::engine
