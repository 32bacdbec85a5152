#include "results/WorkLists.h"

#include "data/WorkDatabase.h"
#include "engine/ParId.h"

#include <SQLiteCpp/Statement.h>

namespace pylo::results {

namespace {

// A field read as an integer the way the lists' grids read it: empty gives 0.
std::int32_t integerOf(const SQLite::Column& column)
{
    return column.isNull() ? 0 : column.getInt();
}

std::string textOf(const SQLite::Column& column)
{
    return column.isNull() ? std::string() : column.getString();
}

} // namespace

std::size_t CountPrescription(data::WorkDatabase& work)
{
    SQLite::Statement count(work.database(), "SELECT count(*) FROM tmp_inte");
    count.executeStep();
    return static_cast<std::size_t>(count.getColumn(0).getInt64());
}

WorkLists ReadWorkLists(data::WorkDatabase& work)
{
    WorkLists lists;
    auto& input = lists.input;

    SQLite::Statement prescription(work.database(), "SELECT drugcode1, iroute, drugname FROM tmp_inte ORDER BY rowid");
    while (prescription.executeStep()) {
        if (++lists.prescriptionCount > kPrescriptionCapacity) {
            continue;
        }
        input.prescription.push_back({ integerOf(prescription.getColumn(0)), integerOf(prescription.getColumn(1)) });
        input.prescriptionNames.push_back(textOf(prescription.getColumn(2)));
    }

    SQLite::Statement history(work.database(),
                              "SELECT drugcode1, sParID, drugname, sotherpar FROM tmp_par ORDER BY rowid");
    while (history.executeStep()) {
        if (++lists.historyCount > kHistoryCapacity) {
            continue;
        }
        input.history.push_back(
            { integerOf(history.getColumn(0)), engine::ParIdToSymptoms(textOf(history.getColumn(1))) });
        input.historyNames.push_back(textOf(history.getColumn(2)));
        input.otherReactionTexts.push_back(textOf(history.getColumn(3)));
    }
    return lists;
}

} // namespace pylo::results
