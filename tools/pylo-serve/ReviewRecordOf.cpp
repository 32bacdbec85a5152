/*
 * Turns a finished group review into the data stored for it. recordedInput makes JSON of what was
 * asked; reviewRecordOf takes such JSON, keeps it as text and adds one finding for each result
 * panel: drug-drug first, then drug-food, reactions and duplicates. The small helpers fix the text
 * forms of rules, symptoms and drug pairs. Nothing here writes to a store or keeps state between
 * calls.
 */
#include "ReviewRecordOf.h"

#include "CdsCards.h"
#include "LoadedReference.h"
#include "RecordWriter.h"

namespace pylo::serve {

namespace {

using json = nlohmann::ordered_json;

std::string pairRule(std::int32_t first, std::int32_t second)
{
    return std::to_string(first) + "-" + std::to_string(second);
}

// The six '0'/'1' characters of a symptom set, as a history list shows it.
std::string symptomText(std::int32_t symptoms)
{
    std::string text;
    // Runs from bit 5 down to bit 0, so the highest bit comes first: 5 gives "000101". Bits above
    // bit 5 are dropped.
    for (int bit = 5; bit >= 0; --bit) {
        text += (symptoms >> bit) & 1 ? '1' : '0';
    }
    return text;
}

std::string drugsOf(const std::string& first, const std::string& second)
{
    return second.empty() ? first : first + " 和 " + second;
}

} // namespace

json recordedInput(const engine::GroupReviewInput& input)
{
    json prescription = json::array();
    for (std::size_t i = 0; i < input.prescription.size(); ++i) {
        // The names are a list parallel to the prescription and may be shorter; a drug past its
        // end is recorded with an empty name.
        prescription.push_back({ { "drugcode1", input.prescription[i].drugCode },
                                 { "drugname", i < input.prescriptionNames.size() ? input.prescriptionNames[i] : "" },
                                 { "iroute", input.prescription[i].route } });
    }
    json history = json::array();
    for (std::size_t i = 0; i < input.history.size(); ++i) {
        history.push_back({ { "drugcode1", input.history[i].drugCode },
                            { "drugname", i < input.historyNames.size() ? input.historyNames[i] : "" },
                            { "sParID", symptomText(input.history[i].symptoms) },
                            { "sotherpar", i < input.otherReactionTexts.size() ? input.otherReactionTexts[i] : "" } });
    }
    return { { "prescription", prescription }, { "history", history } };
}

ReviewRecord reviewRecordOf(const RecordContext& context, json input, std::int32_t docLevel,
                            const engine::Review& review, const DatabaseFacts& facts, const std::string& version,
                            std::chrono::microseconds taken, std::vector<std::string>* panels)
{
    ReviewRecord record;
    record.id = newUuid();
    record.at = recordTime();
    record.route = context.route;
    record.caller = context.caller;
    // The patient named by the call's own context wins; the one in the review request fills in
    // only when that is empty.
    record.patientId = context.patientId.empty() ? context.review.patientId : context.patientId;
    record.encounterId = context.encounterId;
    record.prescriptionId = context.review.prescriptionId;
    record.prescriber = context.review.prescriber;
    record.department = context.review.department;
    // Bytes that are not valid UTF-8 are replaced; with the default handler dump would throw and
    // no record would be made.
    record.input = input.dump(-1, ' ', false, json::error_handler_t::replace);
    record.docLevel = docLevel;
    record.databaseFile = facts.path;
    record.databaseSize = static_cast<std::int64_t>(facts.size);
    record.databaseModified = facts.modified;
    record.databaseSha256 = facts.sha256;
    record.programVersion = version;
    record.takenMicroseconds = taken.count();
    // Adds a finding and its panel name together, so index i means the same panel in both lists.
    // Names are appended to what `panels` already holds, so the indices agree only if it arrives
    // empty.
    const auto add = [&](FindingRecord finding, const std::string& panel) {
        record.findings.push_back(std::move(finding));
        if (panels) {
            panels->push_back(panel);
        }
    };
    for (const auto& panel : engine::onScreenOrder(review.drugDrugPanels)) {
        add({ "drug-drug",
              pairRule(panel.iParam1, panel.iParam2),
              drugsOf(panel.sParam1, panel.sParam2),
              panel.sGrade,
              indicatorOf(panel.grading.severity),
              {},
              oneLine(panel.sDrugName) },
            panel.name);
    }
    for (const auto& panel : engine::onScreenOrder(review.drugFoodPanels)) {
        add({ "drug-food",
              pairRule(panel.iParam1, panel.iParam2),
              drugsOf(panel.sParam1, panel.sParam2),
              panel.sGrade,
              indicatorOf(panel.grading.severity),
              {},
              oneLine(panel.sDrugName) },
            panel.name);
    }
    // Reactions keep the order the review holds them in and get no grade and a fixed "warning";
    // the other three kinds take both from their panel's grading.
    for (const auto& panel : review.reactionPanels) {
        add({ "reaction",
              pairRule(panel.iParam1, panel.iParam2),
              drugsOf(panel.sDrugName, panel.sParDrugName),
              "",
              "warning",
              {},
              oneLine(panel.sDrugName + "：" + panel.sSymptom) },
            panel.name);
    }
    for (const auto& panel : engine::onScreenOrder(review.duplicatePanels)) {
        // An empty ATC prefix is recorded as "same-ingredient", so the rule of a duplicate is not
        // left blank.
        add({ "duplicate",
              panel.sAtcPrefix.empty() ? "same-ingredient" : panel.sAtcPrefix,
              drugsOf(panel.sParam1, panel.sParam2),
              panel.sGrade,
              indicatorOf(panel.grading.severity),
              {},
              oneLine(panel.sContent) },
            panel.name);
    }
    return record;
}

} // namespace pylo::serve
