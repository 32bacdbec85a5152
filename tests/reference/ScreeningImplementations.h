#pragma once

#include "StepByStepScreening.h"
#include "data/ReferenceDatabase.h"
#include "engine/IndexedScreeningData.h"
#include "engine/ScreeningTables.h"

#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace pylo::test {

// The two ways of reading the reference data for screening, which must agree.
enum class Implementation
{
    StepByStep,
    Indexed
};

std::string implementationName(Implementation implementation);

// A reference database opened for screening with one implementation.
class OpenedScreening
{
public:
    OpenedScreening(const std::string& path, Implementation implementation);

    engine::ScreeningData& data() { return *m_data; }
    data::ReferenceDatabase& database() { return *m_db; }

private:
    std::unique_ptr<data::ReferenceDatabase> m_db;
    std::optional<engine::ScreeningTables> m_tables;
    std::unique_ptr<engine::ScreeningData> m_data;
};

} // namespace pylo::test
