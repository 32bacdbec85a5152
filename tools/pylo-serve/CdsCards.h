#pragma once

#include "CdsRequest.h"
#include "engine/ReviewRecords.h"

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace pylo::data {
class ReferenceDatabase;
}

namespace pylo::serve {

inline constexpr const char* kCardSource = "Pylo 处方审查";
// Summaries stay under this many characters.
inline constexpr std::size_t kSummaryLimit = 140;

// The cards of a reviewed CDS call: one for each drug or allergy that could
// not be matched, one for each draft or allergy left out, then one for each
// finding that involves a shown order. `origins`, when given, gets for each
// card the name of the result panel it shows, or "" for a notice.
nlohmann::ordered_json cardsOf(const CdsReview& call, const engine::Review& review, data::ReferenceDatabase& db,
                               std::vector<std::string>* origins = nullptr);

// "critical", "warning" or "info" for a severity.
std::string indicatorOf(engine::Severity severity);

// The text on one line: line breaks and other control characters become blanks.
std::string oneLine(std::string_view text);

// The text on one line, cut to fewer than kSummaryLimit characters, with an ellipsis when cut.
std::string shortSummary(const std::string& text);

// Text shown as itself in Markdown: characters that mark up are escaped.
std::string markdownText(std::string_view text);

} // namespace pylo::serve
