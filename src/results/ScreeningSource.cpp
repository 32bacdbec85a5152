#include "results/ScreeningSource.h"

#include "data/ReferenceDatabase.h"
#include "engine/IndexedScreeningData.h"
#include "engine/ScreeningTables.h"

#include <stdexcept>

namespace pylo::results {

ScreeningSource::ScreeningSource(std::function<data::ReferenceDatabase*()> database)
    : m_database(std::move(database))
{
}

ScreeningSource::~ScreeningSource() = default;

engine::ScreeningData& ScreeningSource::screeningData()
{
    data::ReferenceDatabase* db = m_database ? m_database() : nullptr;
    if (db == nullptr) {
        throw std::runtime_error("The reference database is not open; no review can run.");
    }
    // A database opened anew (another connection) is loaded anew.
    if (m_data == nullptr || db != m_loadedFrom) {
        m_data.reset();
        m_tables.reset();
        auto tables = std::make_unique<engine::ScreeningTables>(
            engine::ScreeningTables::load(*db, engine::ScreeningTables::Texts::InMemory));
        m_data = std::make_unique<engine::IndexedScreeningData>(*db, *tables);
        m_tables = std::move(tables);
        m_loadedFrom = db;
    }
    return *m_data;
}

void ScreeningSource::unload()
{
    m_data.reset();
    m_tables.reset();
    m_loadedFrom = nullptr;
}

} // namespace pylo::results
