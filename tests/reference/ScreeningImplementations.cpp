/*
 * Opens a reference database behind one ScreeningData interface, so that a test can run unchanged
 * on either implementation.
 */
#include "ScreeningImplementations.h"

namespace pylo::test {

std::string implementationName(Implementation implementation)
{
    return implementation == Implementation::StepByStep ? "StepByStep" : "Indexed";
}

OpenedScreening::OpenedScreening(const std::string& path, Implementation implementation)
    : m_db(std::make_unique<data::ReferenceDatabase>(path))
{
    if (implementation == Implementation::StepByStep) {
        m_data = std::make_unique<reference::StepByStepScreeningData>(*m_db);
    } else {
        m_tables = engine::ScreeningTables::load(*m_db, engine::ScreeningTables::Texts::InMemory);
        // Built from the database and the tables; as the last member declared, m_data is destroyed
        // before both.
        m_data = std::make_unique<engine::IndexedScreeningData>(*m_db, *m_tables);
    }
}

} // namespace pylo::test
