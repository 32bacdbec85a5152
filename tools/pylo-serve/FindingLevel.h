#pragma once

#include <optional>
#include <string>

namespace pylo::serve {

struct FindingRecord;
struct ReviewRecord;

// How severe a finding is, on the scale of the grades a hospital knows:
// 3 严重, 2 中等, 1 轻微, 0 无报道. A finding without a grade of its own (an
// adverse reaction to a drug of the history) counts as its indicator says.
// A notice is no finding: kNoLevel.
inline constexpr int kNoLevel = -1;
int findingLevel(const FindingRecord& finding);

// The grade word of a level, "" for kNoLevel.
std::string gradeOfLevel(int level);
// The level of a grade word: "严重", "中等", "轻微" or "无报道"; nullopt for another text.
std::optional<int> levelOfGrade(const std::string& grade);

// The status a review's record starts with: a signed prescription (a JSON group review, a CDS
// order-sign call) with a finding at `threshold` or above waits for a pharmacist ("pending"),
// one without is passed by the system ("system-passed"); other reviews (of one drug, of orders
// being selected) wait for nobody ("not-for-review").
std::string statusOnArrival(const ReviewRecord& record, int threshold);

} // namespace pylo::serve
