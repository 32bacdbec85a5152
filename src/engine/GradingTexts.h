#pragma once

#include "data/ReferenceRows.h"
#include "engine/Grading.h"
#include "engine/ScreeningRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace pylo::data {
class ReferenceDatabase;
}

namespace pylo::engine {

class ScreeningData;

// Turns class pairs into the texts of panels, captions and reports. A missing
// row is never an error: it gives "无", false, or leaves a name unassigned.
class GradingLookups
{
public:
    explicit GradingLookups(ScreeningData& data);

    // True when a row of the key has a documentation code of at least `level`.
    bool PassesDocLevel(std::int32_t class1, std::int32_t class2, std::int32_t level);
    // The onset, severity and documentation codes of the pair's first row.
    Grading getGrading(std::int32_t class1, std::int32_t class2);
    std::string GetOnsetText(std::int32_t class1, std::int32_t class2);
    std::string GetSeverityText(std::int32_t class1, std::int32_t class2);
    std::string GetDocText(std::int32_t class1, std::int32_t class2);
    // Four blanks and the "WAR" text, or "无".
    std::string GetWarningText(std::int32_t class1, std::int32_t class2);

    // The names of the two classes, first and second; when class1 >= class2 the
    // "CN2" text is the first. A name whose row is missing keeps its value.
    void GetInteractionClassNames(std::int32_t class1, std::int32_t class2, std::string& firstName,
                                  std::string& secondName);
    void GetReactionClassNames(std::int32_t class1, std::int32_t class2, std::string& firstName,
                               std::string& secondName);

    // The main names of the drugs related to a reaction class pair, joined by ",".
    std::string GetRelatedDrugNames(std::int32_t class1, std::int32_t class2);

private:
    const std::optional<InteractionGrades>& gradesOf(std::int32_t class1, std::int32_t class2);
    std::optional<std::string> pairText(data::PairTextTable table, std::int32_t class1, std::int32_t class2,
                                        const std::string& textType);
    void readClassNames(data::PairTextTable table, std::int32_t class1, std::int32_t class2, std::string& firstName,
                        std::string& secondName);

    ScreeningData& m_data;
    // Texts read so far: findings of one review share class pairs, and the
    // reference data does not change while a review runs.
    std::unordered_map<std::string, std::optional<std::string>> m_texts;
    std::optional<std::pair<std::pair<std::int32_t, std::int32_t>, std::optional<InteractionGrades>>> m_lastGrades;
};

// The main names of the drugs related to a reaction class pair, read afresh,
// without empty names, joined by ",".
std::string GetRelatedDrugNames(data::ReferenceDatabase& db, std::int32_t class1, std::int32_t class2);

// The grading of a row's three codes; a code of no known value is None.
Grading gradingOf(const InteractionGrades& codes);

// The texts the windows and reports show for each code; "无" for None.
std::string onsetText(Onset onset);
std::string severityText(Severity severity);
std::string documentationText(Documentation documentation);

// The menu wording of a documentation level 1 ... 5; empty for any other.
std::string GetDocLevelName(std::int32_t level);

// Every "@A@" becomes nameA, then every "@B@" nameB.
std::string SubstituteNames(std::string text, std::string_view nameA, std::string_view nameB);

} // namespace pylo::engine
