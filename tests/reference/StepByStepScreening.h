#pragma once

#include "engine/ScreeningData.h"
#include "engine/ScreeningRecords.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace pylo::data {
class ReferenceDatabase;
}

// The screening exactly step by step: every lookup a locate on the database,
// every sort the exchange sort, every group search a linear one. It is the
// reference the fast kernels are compared with, in the tests and benchmarks.
namespace pylo::reference {

std::int32_t ScreenGroup(data::ReferenceDatabase& db, std::span<const engine::PrescriptionItem> prescription,
                         std::span<const engine::HistoryItem> history, engine::GroupScreeningResult& result);

std::int32_t ScreenSingle(data::ReferenceDatabase& db, std::int32_t drugCode, engine::SingleScreeningResult& result);

void ScreenDuplicates(data::ReferenceDatabase& db, std::span<const engine::PrescriptionItem> prescription,
                      std::vector<engine::DuplicateFinding>& findings);
std::vector<std::string> DuplicateGroupsOf(data::ReferenceDatabase& db, std::int32_t drugCode);

// Review building on the step-by-step kernels and row-by-row grade lookups.
class StepByStepScreeningData : public engine::ScreeningData
{
public:
    using engine::ScreeningData::ScreeningData;

    std::int32_t ScreenGroup(std::span<const engine::PrescriptionItem> prescription,
                             std::span<const engine::HistoryItem> history,
                             engine::GroupScreeningResult& result) override;
    std::int32_t ScreenSingle(std::int32_t drugCode, engine::SingleScreeningResult& result) override;
    void ScreenDuplicates(std::span<const engine::PrescriptionItem> prescription,
                          std::vector<engine::DuplicateFinding>& findings) override;
    std::vector<std::string> duplicateGroupsOf(std::int32_t drugCode) override;
    std::optional<engine::DuplicateRuleFacts> duplicateRule(const std::string& atcPrefix) override;
    bool PassesDocLevel(std::int32_t class1, std::int32_t class2, std::int32_t level) override;
    std::optional<engine::InteractionGrades> firstInteractionGrades(std::int32_t class1, std::int32_t class2) override;
};

} // namespace pylo::reference
