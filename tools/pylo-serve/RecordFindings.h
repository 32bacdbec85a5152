#pragma once

#include "RecordStore.h"

#include <map>
#include <string>
#include <vector>

namespace pylo::serve {

class SqlConnection;

// A record's findings as one text, as its row in review_records keeps them:
// an array of [kind, rule, drugs, grade, severity, cardUuid, summary].
std::string findingsText(const std::vector<FindingRecord>& findings);

// The findings of `record` packed as its row keeps them, with the queue's summary of a record that
// waits for a pharmacist; `record.findings` is emptied.
// Done on the thread that made the record, so that the writer only stores it and the
// findings' many small strings are freed where they were allocated.
void packFindings(ReviewRecord& record);
PackedFindings packedFindingsOf(const std::vector<FindingRecord>& findings);

// Reads such a text; a text that is not one throws StoreError.
std::vector<FindingRecord> findingsOf(const std::string& text);

// The findings of the records `ids`, by record id, in their order: from the
// record's own text, or from the review_findings rows of a record written
// before findings were kept in its row.
std::map<std::string, std::vector<FindingRecord>> findingsOfRecords(SqlConnection& connection,
                                                                    const std::vector<std::string>& ids);

} // namespace pylo::serve
