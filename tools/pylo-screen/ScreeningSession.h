#pragma once

#include "ReviewRequest.h"
#include "data/ReferenceDatabase.h"
#include "engine/IndexedScreeningData.h"
#include "engine/ReferenceIndex.h"

#include <memory>
#include <optional>
#include <string>

namespace pylo::screen {

// A reference database opened for screening: the connection, the in-memory
// index the kernels read, and the screening data over both.
class ScreeningSession
{
public:
    // Opens the file and loads its index. Throws DataError.
    explicit ScreeningSession(const std::string& path);
    // A second connection that shares an index already loaded, for another thread.
    ScreeningSession(const std::string& path, std::shared_ptr<const engine::ReferenceIndex> index);

    const std::shared_ptr<const engine::ReferenceIndex>& index() const { return m_index; }
    data::ReferenceDatabase& database() { return *m_db; }
    engine::ScreeningData& data() { return *m_data; }

    // Gives every drug without a name its first name of kind C. Returns the
    // problem when a code has none.
    std::optional<std::string> fillMissingNames(GroupRequest& request);

private:
    std::unique_ptr<data::ReferenceDatabase> m_db;
    std::shared_ptr<const engine::ReferenceIndex> m_index;
    std::unique_ptr<engine::IndexedScreeningData> m_data;
};

} // namespace pylo::screen
