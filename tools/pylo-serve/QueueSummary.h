#pragma once

#include "RecordStore.h"

#include <string>
#include <vector>

namespace pylo::serve {

// The bounds of what a row of the workbench's queue shows of one prescription.
inline constexpr std::size_t kSummaryLines = 8; // the first lines of the prescription
inline constexpr std::size_t kSummaryFindings = 5; // its most severe findings
inline constexpr std::size_t kSummaryCounts = 16; // kinds and grades counted
inline constexpr std::size_t kSummaryTextBytes = 120; // a name or other text of the row
inline constexpr std::size_t kSummaryNameBytes = 64; // an identifier: patient, prescriber, ...

// What a row of the queue shows of a record, whatever the size of its prescription: the first
// lines and their number, the findings counted by kind and grade, and the most severe few; as a
// JSON object {"lineCount", "lines", "findingCount", "counts", "findings"}. Kept with the record
// when it starts to wait, so that the queue never reads the findings themselves.
std::string queueSummaryOf(const std::string& input, const std::vector<FindingRecord>& findings);

// The text cut to at most `bytes` bytes at the start of a character, ending in "…" when cut.
std::string clipped(const std::string& text, std::size_t bytes);

} // namespace pylo::serve
