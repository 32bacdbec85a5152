/*
 * Puts findings on a numeric scale so that they can be compared with a threshold, and from that
 * decides the status a new review record starts with. The grade word counts first, the severity
 * only when the word is not a known grade.
 */
#include "FindingLevel.h"

#include "RecordStore.h"

#include <array>

namespace pylo::serve {

namespace {

// Lowest first: a grade's level is its place here.
constexpr std::array<const char*, 4> kGrades = { "无报道", "轻微", "中等", "严重" };

} // namespace

std::optional<int> levelOfGrade(const std::string& grade)
{
    for (std::size_t level = 0; level < kGrades.size(); ++level) {
        if (grade == kGrades[level]) {
            return static_cast<int>(level);
        }
    }
    return std::nullopt;
}

std::string gradeOfLevel(int level)
{
    return level >= 0 && level < static_cast<int>(kGrades.size()) ? kGrades[static_cast<std::size_t>(level)] : "";
}

int findingLevel(const FindingRecord& finding)
{
    // Tested first, so a notice stays at -1 whatever grade or severity it carries.
    if (finding.kind == "notice") {
        return kNoLevel;
    }
    if (const auto level = levelOfGrade(finding.grade)) {
        return *level;
    }
    if (finding.severity == "critical") {
        return 3;
    }
    // With an empty grade, "critical" gives 3, "warning" 2 and other severities 1.
    return finding.severity == "warning" ? 2 : 1;
}

std::string statusOnArrival(const ReviewRecord& record, int threshold)
{
    if (record.route != "/v1/reviews/group" && record.route != "/cds-services/pylo-order-sign") {
        return "not-for-review";
    }
    for (const auto& finding : record.findings) {
        // One finding is enough: at threshold 2, levels 1 and 2 give "pending", while 1 and 0
        // alone pass.
        if (findingLevel(finding) >= threshold) {
            return "pending";
        }
    }
    return "system-passed";
}

} // namespace pylo::serve
