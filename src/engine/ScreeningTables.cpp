#include "engine/ScreeningTables.h"

#include "data/DataError.h"
#include "data/ReferenceDatabase.h"

#include <future>

namespace pylo::engine {

ScreeningTables ScreeningTables::load(data::ReferenceDatabase& db, Texts texts)
{
    if (texts == Texts::FromDatabase) {
        return { ReferenceIndex::load(db), std::nullopt, DoseRuleBook::load(db) };
    }
    auto panelTexts = std::async(std::launch::async, [path = db.path()]() -> std::optional<data::PanelTexts> {
        data::ReferenceDatabase connection(path);
        try {
            return data::PanelTexts::load(connection);
        } catch (const data::DataError&) {
            // Texts that cannot all be read (a damaged page) are read review
            // by review instead, so that each review fails on what it cannot
            // read, as a one-off review does, and the others go on.
            return std::nullopt;
        }
    });
    ReferenceIndex index = ReferenceIndex::load(db);
    DoseRuleBook doseRules = DoseRuleBook::load(db);
    return { std::move(index), panelTexts.get(), std::move(doseRules) };
}

} // namespace pylo::engine
