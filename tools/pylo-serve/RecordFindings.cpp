/*
 * Turns a record's findings into one compact JSON text and back, and loads the findings of many
 * records at once. Packing also derives what can be known without reading the text again: a count,
 * the top level, the cards and, for a waiting record, the queue's summary. Loading prefers the
 * text in the record's row and turns to the separate findings table only for rows where that text
 * is NULL.
 */
#include "RecordFindings.h"

#include "FindingLevel.h"
#include "JsonWriter.h"
#include "QueueSummary.h"
#include "SqlConnection.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace pylo::serve {

namespace {

// A NULL column becomes "", so the two cannot be told apart afterwards.
std::string text(const std::optional<std::string>& value)
{
    return value.value_or(std::string());
}

// "$1, $2, ..., $n"
std::string placeholders(std::size_t count)
{
    // A count of 3 gives "$1, $2, $3". A count of 0 gives an empty list, which is no valid IN (),
    // so the callers pass at least one id.
    std::string list;
    for (std::size_t i = 1; i <= count; ++i) {
        list += (i == 1 ? "$" : ", $") + std::to_string(i);
    }
    return list;
}

} // namespace

// The findings of a record as one text: an array of [kind, rule, drugs, grade, severity, cardUuid, summary].
std::string findingsText(const std::vector<FindingRecord>& findings)
{
    screen::JsonWriter writer(false);
    writer.beginArray();
    for (const auto& finding : findings) {
        writer.beginArray();
        // The position is the only key of a field: findingsOf reads by index, so a change of order
        // here must be made there too and would misread texts already stored.
        for (const std::string* field : { &finding.kind, &finding.rule, &finding.drugs, &finding.grade,
                                          &finding.severity, &finding.cardUuid, &finding.summary }) {
            writer.value(*field);
        }
        writer.endArray();
    }
    writer.endArray();
    return writer.text();
}

PackedFindings packedFindingsOf(const std::vector<FindingRecord>& findings)
{
    PackedFindings packed;
    packed.text = findingsText(findings);
    std::int64_t topLevel = kNoLevel;
    for (const auto& finding : findings) {
        // A notice is left out of the count only; it still takes part in the top level and the
        // cards.
        if (finding.kind != "notice") {
            ++packed.count;
        }
        topLevel = std::max<std::int64_t>(topLevel, findingLevel(finding));
        if (!finding.cardUuid.empty()) {
            packed.cards.push_back({ finding.cardUuid, finding.kind, finding.rule });
        }
    }
    packed.topLevel = topLevel;
    return packed;
}

void packFindings(ReviewRecord& record)
{
    record.packed = packedFindingsOf(record.findings);
    // The summary is built from the findings themselves, so this must come before they are emptied
    // below. An empty status is treated as pending.
    if (record.status.empty() || record.status == "pending") {
        record.packed->queueSummary = queueSummaryOf(record.input, record.findings);
    }
    record.findings = {};
}

std::vector<FindingRecord> findingsOf(const std::string& text)
{
    const nlohmann::json rows = nlohmann::json::parse(text, nullptr, false);
    if (!rows.is_array()) {
        throw StoreError("a record's findings cannot be read: " + text.substr(0, 80));
    }
    std::vector<FindingRecord> findings;
    findings.reserve(rows.size());
    for (const auto& row : rows) {
        const auto field = [&](std::size_t i) {
            // A short row or a member that is not a string gives "" for that field; only a text
            // that is no array is refused.
            return row.is_array() && i < row.size() && row[i].is_string() ? row[i].get<std::string>() : std::string();
        };
        findings.push_back({ field(0), field(1), field(2), field(3), field(4), field(5), field(6) });
    }
    return findings;
}

namespace {

void addFindingsOf(SqlConnection& connection, const std::vector<SqlValue>& ids,
                   std::map<std::string, std::vector<FindingRecord>>& findings)
{
    std::vector<SqlValue> older;
    for (const auto& row : connection.query(
             "SELECT id, findings FROM review_records WHERE id IN (" + placeholders(ids.size()) + ")", ids)) {
        if (row[1]) {
            findings[text(row[0])] = findingsOf(*row[1]);
        } else {
            older.emplace_back(std::in_place_type<std::string>, text(row[0]));
        }
    }
    // Without this the next statement would have an empty IN ().
    if (older.empty()) {
        return;
    }
    for (const auto& row : connection.query("SELECT record_id, kind, rule, drugs, grade, severity, card_uuid, summary "
                                            "FROM review_findings WHERE record_id IN ("
                                                + placeholders(older.size()) + ") ORDER BY record_id, position",
                                            older)) {
        // Rows come by position, so appending keeps each record's order. An older record with no
        // rows gets no entry in the map, while a stored "[]" gets an empty one.
        findings[text(row[0])].push_back(
            { text(row[1]), text(row[2]), text(row[3]), text(row[4]), text(row[5]), text(row[6]), text(row[7]) });
    }
}

} // namespace

std::map<std::string, std::vector<FindingRecord>> findingsOfRecords(SqlConnection& connection,
                                                                    const std::vector<std::string>& ids)
{
    // A few hundred ids a statement: both databases bound the number of parameters.
    constexpr std::size_t kIdsPerStatement = 500;
    std::map<std::string, std::vector<FindingRecord>> findings;
    // 1200 ids make three statements, of 500, 500 and 200; no ids make none.
    for (std::size_t first = 0; first < ids.size(); first += kIdsPerStatement) {
        const auto begin = ids.begin() + static_cast<std::ptrdiff_t>(first);
        const auto end = ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), first + kIdsPerStatement));
        addFindingsOf(connection, std::vector<SqlValue>(begin, end), findings);
    }
    return findings;
}

} // namespace pylo::serve
