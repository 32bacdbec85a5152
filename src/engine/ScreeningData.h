#pragma once

#include "engine/DoseRules.h"
#include "engine/ScreeningRecords.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pylo::data {
class PanelTexts;
class ReferenceDatabase;
} // namespace pylo::data

namespace pylo::engine {

// What review building reads from the reference data: the two kernels, the
// documentation filter and the grades of a class pair. The stored texts come
// from the database itself. Implementations must give identical results.
class ScreeningData
{
public:
    explicit ScreeningData(data::ReferenceDatabase& db)
        : m_db(db)
    {
    }
    virtual ~ScreeningData() = default;
    ScreeningData(const ScreeningData&) = delete;
    ScreeningData& operator=(const ScreeningData&) = delete;

    data::ReferenceDatabase& database() { return m_db; }

    virtual std::int32_t ScreenGroup(std::span<const PrescriptionItem> prescription,
                                     std::span<const HistoryItem> history, GroupScreeningResult& result)
        = 0;
    virtual std::int32_t ScreenSingle(std::int32_t drugCode, SingleScreeningResult& result) = 0;

    // Duplicate therapy among the prescription's items; the findings are
    // replaced. Throws DataError on a value it cannot read.
    virtual void ScreenDuplicates(std::span<const PrescriptionItem> prescription,
                                  std::vector<DuplicateFinding>& findings)
        = 0;
    // The ATC prefixes with a rule that a drug falls under (single review).
    virtual std::vector<std::string> duplicateGroupsOf(std::int32_t drugCode) = 0;
    virtual std::optional<DuplicateRuleFacts> duplicateRule(const std::string& atcPrefix) = 0;

    // The dose rules; by default read from the database at the first call.
    // Throws DataError when a table cannot be read.
    virtual const DoseRuleBook& doseRules()
    {
        if (!m_doseRules) {
            m_doseRules = DoseRuleBook::load(m_db);
        }
        return *m_doseRules;
    }

    // True when a row of the pair has a documentation code that is a number >= level.
    virtual bool PassesDocLevel(std::int32_t class1, std::int32_t class2, std::int32_t level) = 0;
    virtual std::optional<InteractionGrades> firstInteractionGrades(std::int32_t class1, std::int32_t class2) = 0;

    // The panels' short texts held in memory, if any; else they are read from the database.
    virtual const data::PanelTexts* panelTexts() const { return nullptr; }

private:
    data::ReferenceDatabase& m_db;
    std::optional<DoseRuleBook> m_doseRules;
};

} // namespace pylo::engine
