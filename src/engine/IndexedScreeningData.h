#pragma once

#include "engine/ScreeningData.h"
#include "engine/ScreeningTables.h"

namespace pylo::engine {

// The production reading: kernels, grades and panel texts from the tables in
// memory, the other texts from the database. The tables may be shared between
// threads, each with a database connection of its own.
class IndexedScreeningData : public ScreeningData
{
public:
    IndexedScreeningData(data::ReferenceDatabase& db, const ScreeningTables& tables)
        : ScreeningData(db)
        , m_index(tables.index)
        , m_panelTexts(tables.panelTexts ? &*tables.panelTexts : nullptr)
        , m_doseRules(tables.doseRules)
    {
    }

    std::int32_t ScreenGroup(std::span<const PrescriptionItem> prescription, std::span<const HistoryItem> history,
                             GroupScreeningResult& result) override;
    std::int32_t ScreenSingle(std::int32_t drugCode, SingleScreeningResult& result) override;
    void ScreenDuplicates(std::span<const PrescriptionItem> prescription,
                          std::vector<DuplicateFinding>& findings) override;
    std::vector<std::string> duplicateGroupsOf(std::int32_t drugCode) override;
    std::optional<DuplicateRuleFacts> duplicateRule(const std::string& atcPrefix) override;
    bool PassesDocLevel(std::int32_t class1, std::int32_t class2, std::int32_t level) override;
    std::optional<InteractionGrades> firstInteractionGrades(std::int32_t class1, std::int32_t class2) override;
    const data::PanelTexts* panelTexts() const override { return m_panelTexts; }
    const DoseRuleBook& doseRules() override { return m_doseRules; }

private:
    const ReferenceIndex& m_index;
    const data::PanelTexts* m_panelTexts;
    const DoseRuleBook& m_doseRules;
};

} // namespace pylo::engine
