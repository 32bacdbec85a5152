#include "engine/ScreeningTables.h"

#include "data/ReferenceDatabase.h"

#include <future>

namespace pylo::engine {

ScreeningTables ScreeningTables::Load(data::ReferenceDatabase& db, Texts texts)
{
    if (texts == Texts::FromDatabase) {
        return { ReferenceIndex::Load(db), std::nullopt };
    }
    auto panelTexts = std::async(std::launch::async, [path = db.path()] {
        data::ReferenceDatabase connection(path);
        return data::PanelTexts::Load(connection);
    });
    ReferenceIndex index = ReferenceIndex::Load(db);
    return { std::move(index), panelTexts.get() };
}

} // namespace pylo::engine
