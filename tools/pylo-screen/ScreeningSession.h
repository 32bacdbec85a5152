#pragma once

#include "ReviewRequest.h"
#include "data/ReferenceDatabase.h"
#include "engine/IndexedScreeningData.h"
#include "engine/ScreeningTables.h"

#include <memory>
#include <optional>
#include <string>

namespace pylo::screen {

// A reference database opened for screening: the connection, the tables held
// in memory, and the screening data over both.
class ScreeningSession
{
public:
    // Opens the file and loads its tables. Throws DataError.
    ScreeningSession(const std::string& path, engine::ScreeningTables::Texts texts);
    // A second connection that shares tables already loaded, for another thread.
    ScreeningSession(const std::string& path, std::shared_ptr<const engine::ScreeningTables> tables);

    const std::shared_ptr<const engine::ScreeningTables>& tables() const { return m_tables; }
    data::ReferenceDatabase& database() { return *m_db; }
    engine::ScreeningData& data() { return *m_data; }

    // Gives every drug without a name its first name of kind C. Returns the
    // problem when a code has none.
    std::optional<std::string> fillMissingNames(GroupRequest& request);

private:
    std::unique_ptr<data::ReferenceDatabase> m_db;
    std::shared_ptr<const engine::ScreeningTables> m_tables;
    std::unique_ptr<engine::IndexedScreeningData> m_data;
};

} // namespace pylo::screen
