/*
 * Gives the reviews one in-memory reading of the reference database and decides when it must be
 * loaded again. startLoading may prepare the tables on a worker thread through a future;
 * screeningData takes that result over or loads on the spot, then builds the index on it. The
 * reading is tied to the connection pointer it came from, so a different pointer discards it.
 */
#include "results/ScreeningSource.h"

#include "app/Communit.h"
#include "data/ReferenceDatabase.h"
#include "engine/IndexedScreeningData.h"
#include "engine/ScreeningTables.h"

#include <QCoreApplication>
#include <chrono>
#include <stdexcept>

namespace pylo::results {

ScreeningSource::ScreeningSource(std::function<data::ReferenceDatabase*()> database)
    : m_database(std::move(database))
{
}

ScreeningSource::~ScreeningSource()
{
    unload();
}

void ScreeningSource::startLoading()
{
    data::ReferenceDatabase* db = m_database ? m_database() : nullptr;
    if (db == nullptr || m_pending.valid() || (m_data != nullptr && db == m_loadedFrom)) {
        return;
    }
    m_pendingFor = db;
    // The path is taken here, on the calling thread, so the worker never touches db.
    m_pending = std::async(std::launch::async, [path = db->path()] {
        data::ReferenceDatabase connection(path);
        return engine::ScreeningTables::load(connection, engine::ScreeningTables::Texts::InMemory);
    });
}

engine::ScreeningData& ScreeningSource::screeningData()
{
    data::ReferenceDatabase* db = m_database ? m_database() : nullptr;
    if (db == nullptr) {
        throw std::runtime_error("The reference database is not open; no review can run.");
    }
    // A database opened anew (another connection) is loaded anew.
    if (m_data == nullptr || db != m_loadedFrom) {
        // The index was built from the tables, so it goes first; a load that throws below leaves
        // m_data null.
        m_data.reset();
        m_tables.reset();
        std::unique_ptr<engine::ScreeningTables> tables;
        if (m_pending.valid()) {
            // A load begun for another connection is still waited for and collected, but its
            // tables are dropped.
            const bool forThis = m_pendingFor == db;
            if (m_pending.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
                // The window keeps painting while the load ends; no input is taken meanwhile.
                const app::WaitCursor busy;
                while (m_pending.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
                    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                }
            }
            try {
                engine::ScreeningTables loaded = m_pending.get();
                if (forThis) {
                    tables = std::make_unique<engine::ScreeningTables>(std::move(loaded));
                }
            } catch (const std::exception&) {
                // Loaded again below, where the failure reaches the review as it would have.
            }
        }
        if (tables == nullptr) {
            tables = std::make_unique<engine::ScreeningTables>(
                engine::ScreeningTables::load(*db, engine::ScreeningTables::Texts::InMemory));
        }
        m_data = std::make_unique<engine::IndexedScreeningData>(*db, *tables);
        // Moving the pointer leaves the tables at the address the index was given.
        m_tables = std::move(tables);
        m_loadedFrom = db;
    }
    return *m_data;
}

void ScreeningSource::unload()
{
    if (m_pending.valid()) {
        // Once this returns, the worker's own connection is closed; replacing the future then
        // discards a stored exception unseen.
        m_pending.wait();
        m_pending = {};
    }
    m_data.reset();
    m_tables.reset();
    m_loadedFrom = nullptr;
}

} // namespace pylo::results
