#pragma once

#include "engine/ReferenceIndex.h"
#include "engine/ScreeningData.h"

namespace pylo::engine {

// The production reading: kernels and grades from the in-memory index, texts
// from the database. The index may be shared between threads, each with a
// database connection of its own.
class IndexedScreeningData : public ScreeningData
{
public:
    IndexedScreeningData(data::ReferenceDatabase& db, const ReferenceIndex& index)
        : ScreeningData(db)
        , m_index(index)
    {
    }

    std::int32_t ScreenGroup(std::span<const PrescriptionItem> prescription, std::span<const HistoryItem> history,
                             GroupScreeningResult& result) override;
    std::int32_t ScreenSingle(std::int32_t drugCode, SingleScreeningResult& result) override;
    bool PassesDocLevel(std::int32_t class1, std::int32_t class2, std::int32_t level) override;
    std::optional<InteractionGrades> FirstInteractionGrades(std::int32_t class1, std::int32_t class2) override;

private:
    const ReferenceIndex& m_index;
};

} // namespace pylo::engine
