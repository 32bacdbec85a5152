/*
 * Turns the rows of the two work tables into the input of a group review. Codes and names go into
 * separate vectors filled side by side, so the same index means the same row in both.
 */
#include "results/WorkLists.h"

#include "data/DrugListTables.h"
#include "engine/ParId.h"

namespace pylo::results {

std::size_t countPrescription(data::WorkDatabase& work)
{
    return static_cast<std::size_t>(data::DrugListTables(work).rowCount(data::DrugList::Prescription));
}

WorkLists readWorkLists(data::WorkDatabase& work)
{
    data::DrugListTables rows(work);
    WorkLists lists;
    auto& input = lists.input;

    const std::vector<data::PrescriptionRow> prescription = rows.prescriptionRows();
    lists.prescriptionCount = prescription.size();
    // historyCount is still 0 here, so the prescription alone decides whether its rows are copied;
    // the check after the history read weighs both counts.
    if (!lists.tooMany()) {
        for (const data::PrescriptionRow& row : prescription) {
            input.prescription.push_back({ row.drugcode1, row.iroute });
            input.prescriptionNames.push_back(row.drugname);
        }
    }

    const std::vector<data::HistoryRow> history = rows.historyRows();
    lists.historyCount = history.size();
    if (!lists.tooMany()) {
        for (const data::HistoryRow& row : history) {
            input.history.push_back({ row.drugcode1, engine::ParIdToSymptoms(row.sParID) });
            input.historyNames.push_back(row.drugname);
            input.otherReactionTexts.push_back(row.sotherpar);
        }
    }
    return lists;
}

} // namespace pylo::results
