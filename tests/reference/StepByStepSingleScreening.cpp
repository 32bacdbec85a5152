/*
 * Lists everything the database holds for one drug: the interaction rows of its classes and the
 * reaction rows of its reaction classes. The classes are sorted first, so the results come out by
 * ascending class and, within a class, in the order the database returns the rows.
 */
#include "StepByStepRules.h"
#include "StepByStepScreening.h"
#include "data/ReferenceDatabase.h"

#include <algorithm>

namespace pylo::reference {

using namespace engine;

std::int32_t ScreenSingle(data::ReferenceDatabase& db, std::int32_t drugCode, SingleScreeningResult& result)
{
    result = {};
    // Neither list is de-duplicated: a class listed twice contributes its rows twice.
    std::vector<std::int32_t> classes = db.interactionClassesOf(drugCode);
    std::vector<std::int32_t> reactionClasses = db.reactionClassesOf(drugCode);
    // Removed before the lookup, so rows are never fetched for reaction class 0.
    std::erase(reactionClasses, 0);
    sortCodes(classes);
    sortCodes(reactionClasses);

    for (std::int32_t drugClass : classes) {
        for (const auto& row : db.interactionsOfClass(drugClass)) {
            // Every type other than "D" goes to the food list, whereas the group screening accepts
            // only "F" there.
            auto& list = row.interactiontype == "D" ? result.drugDrug : result.drugFood;
            list.push_back({ row.drugclass1, row.drugclass2 });
        }
    }
    for (std::int32_t reactionClass : reactionClasses) {
        for (const auto& row : db.reactionsOfClass(reactionClass)) {
            result.reactions.push_back({ row.drugclass1, row.drugclass2, symptomsReadAsIntegers(row) });
        }
    }
    return 0;
}

} // namespace pylo::reference
