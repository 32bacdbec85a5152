/*
 * Runs one drug-name search and writes its outcome as a JSON object. Each key is always written,
 * with null or an empty array where the search gave nothing, so a reader can rely on the same
 * shape for every outcome.
 */
#include "SearchJson.h"

#include "JsonWriter.h"

#include <algorithm>

namespace pylo::screen {

std::string searchToJson(const data::DrugNameDictionary& dictionary, const data::SearchRequest& request,
                         std::size_t limit)
{
    const data::SearchOutcome outcome = data::searchDrugNames(dictionary, request);
    JsonWriter json(true);
    json.beginObject();
    json.key("found");
    json.value(outcome.status == data::SearchOutcome::Status::Found);
    json.key("notice");
    if (outcome.notice) {
        json.value(*outcome.notice);
    } else {
        json.null();
    }
    json.key("index");
    if (request.mode == data::FindMode::Prefix) {
        json.value(data::indexName(outcome.index));
    } else {
        json.null();
    }
    json.key("rows");
    json.beginArray();
    const auto writeRows = [&](const data::DrugRowList& rows, std::size_t from) {
        // Capping limit first keeps the sum from overflowing when limit is huge. With 10 rows,
        // from 8 and limit 5, the end is min(10, 13) = 10, so two rows are written.
        const std::size_t end = std::min(rows.size(), from + std::min(limit, rows.size()));
        for (std::size_t i = from; i < end; ++i) {
            const data::DrugNameRow& row = dictionary.row(rows[i]);
            json.beginObject();
            json.key("drugcode1");
            json.value(static_cast<std::int64_t>(row.drugcode1));
            json.key("drugname");
            json.value(row.drugname);
            json.endObject();
        }
    };
    // A position points into the full ordered list, so the rows after the match follow even when
    // they don't match; an outcome with neither position nor rows leaves the array empty.
    if (outcome.position) {
        writeRows(dictionary.ordered(data::kindsOf(request.kind), outcome.index), *outcome.position);
    } else if (outcome.rows) {
        writeRows(*outcome.rows, 0);
    }
    json.endArray();
    json.endObject();
    return json.text();
}

} // namespace pylo::screen
