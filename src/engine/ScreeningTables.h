#pragma once

#include "data/PanelTexts.h"
#include "engine/DoseRules.h"
#include "engine/ReferenceIndex.h"

#include <optional>

namespace pylo::data {
class ReferenceDatabase;
}

namespace pylo::engine {

// Everything a review reads from memory: the kernels' index and, for programs
// that build many reviews, the panels' short texts. Loaded once when the
// database opens; threads may share it.
struct ScreeningTables
{
    ReferenceIndex index;
    std::optional<data::PanelTexts> panelTexts;
    DoseRuleBook doseRules;

    enum class Texts
    {
        FromDatabase, // a one-off review: reading its texts costs less than loading them all
        InMemory // loaded alongside the index, over a second connection; read
                 // from the database as with FromDatabase when they cannot all be read
    };

    // Throws DataError.
    static ScreeningTables load(data::ReferenceDatabase& db, Texts texts);
};

} // namespace pylo::engine
