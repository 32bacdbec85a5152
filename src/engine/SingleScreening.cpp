/*
 * Turns one drug code into three lists by walking an index already in memory. The drug's
 * interaction classes and reaction classes are copied, sorted and looked up one by one, and each
 * row found is appended to the caller's result. Reading errors are kept in the index beside the
 * values they concern and are raised here, when this drug needs such a value.
 */
#include "engine/SingleScreening.h"

#include "engine/CodeSorting.h"
#include "engine/ReferenceIndex.h"

#include <algorithm>

namespace pylo::engine {

std::int32_t ScreenSingle(const ReferenceIndex& index, std::int32_t drugCode, SingleScreeningResult& result)
{
    // Cleared, not replaced: a caller that screens again reuses the storage.
    result.drugDrug.clear();
    result.drugFood.clear();
    result.reactions.clear();
    const auto& classList = index.interactionClassesOf(drugCode);
    if (classList.error != ReferenceIndex::kNoError) {
        index.throwError(classList.error);
    }
    const auto& reactionList = index.reactionClassesOf(drugCode);
    if (reactionList.error != ReferenceIndex::kNoError) {
        index.throwError(reactionList.error);
    }
    // Neither list is de-duplicated: a class listed twice contributes its rows twice.
    std::vector<std::int32_t> classes = classList.values;
    std::vector<std::int32_t> reactionClasses = reactionList.values;
    // Class 0 is dropped from the reaction classes alone; a 0 among the interaction classes is
    // still looked up.
    std::erase(reactionClasses, 0);
    SortCodes(classes);
    SortCodes(reactionClasses);

    for (std::int32_t drugClass : classes) {
        const auto* rows = index.interactionClass(drugClass);
        // A class without an entry in the index adds nothing and is no error.
        if (rows == nullptr) {
            continue;
        }
        if (rows->error != ReferenceIndex::kNoError) {
            index.throwError(rows->error);
        }
        for (const auto& row : rows->rows) {
            auto& list = row.type == ReferenceIndex::RowType::DrugDrug ? result.drugDrug : result.drugFood;
            list.push_back({ drugClass, row.class2 });
        }
    }
    for (std::int32_t reactionClass : reactionClasses) {
        const auto* rows = index.reactionClass(reactionClass);
        if (rows == nullptr) {
            continue;
        }
        if (rows->error != ReferenceIndex::kNoError) {
            index.throwError(rows->error);
        }
        for (const auto& row : rows->rows) {
            // Rows before a failing one are already in the result, so after an exception it holds
            // a partial list.
            if (row.integerError != ReferenceIndex::kNoError) {
                index.throwError(row.integerError);
            }
            result.reactions.push_back({ reactionClass, row.class2, row.symptomsFromIntegers });
        }
    }
    return 0;
}

} // namespace pylo::engine
