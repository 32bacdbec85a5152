#pragma once

#include <functional>
#include <future>
#include <memory>

namespace pylo::data {
class ReferenceDatabase;
}

#include "engine/ScreeningTables.h"

namespace pylo::engine {
class ScreeningData;
class IndexedScreeningData;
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

    // Starts loading in the background, on a connection of its own, so that
    // the first review finds the reading ready. Nothing when the database is
    // not open or the reading is loaded or loading.
    void startLoading();
    bool loading() const { return m_pending.valid(); }

    // Loads on first use; a load started in the background is waited for
    // with the busy cursor while the window keeps painting. Throws when the
    // database is not open or its tables cannot be read; the next call tries again.
    engine::ScreeningData& screeningData();
    bool loaded() const { return m_data != nullptr; }
    // Lets go of the loaded reading, before the database closes.
    void unload();

private:
    std::function<data::ReferenceDatabase*()> m_database;
    data::ReferenceDatabase* m_loadedFrom = nullptr;
    std::unique_ptr<engine::ScreeningTables> m_tables;
    std::unique_ptr<engine::IndexedScreeningData> m_data;
    // A background load and the database it was started for.
    std::future<engine::ScreeningTables> m_pending;
    data::ReferenceDatabase* m_pendingFor = nullptr;
};

} // namespace pylo::results
