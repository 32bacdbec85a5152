#pragma once

#include <functional>
#include <memory>

namespace pylo::data {
class ReferenceDatabase;
}

namespace pylo::engine {
class ScreeningData;
class IndexedScreeningData;
struct ScreeningTables;
} // namespace pylo::engine

namespace pylo::results {

// The reviews' reading of the reference database: the in-memory index and
// panel texts, loaded on the first review and kept for the rest of the run,
// so that starting the program costs nothing and later reviews no loading.
class ScreeningSource
{
public:
    // The database is asked for at the first review; null means not open.
    explicit ScreeningSource(std::function<data::ReferenceDatabase*()> database);
    ~ScreeningSource();
    ScreeningSource(const ScreeningSource&) = delete;
    ScreeningSource& operator=(const ScreeningSource&) = delete;

    // Loads on first use. Throws when the database is not open or its tables
    // cannot be read; the next call tries again.
    engine::ScreeningData& screeningData();
    bool loaded() const { return m_data != nullptr; }
    // Lets go of the loaded reading, before the database closes.
    void unload();

private:
    std::function<data::ReferenceDatabase*()> m_database;
    data::ReferenceDatabase* m_loadedFrom = nullptr;
    std::unique_ptr<engine::ScreeningTables> m_tables;
    std::unique_ptr<engine::IndexedScreeningData> m_data;
};

} // namespace pylo::results
