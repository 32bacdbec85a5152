/*
 * Builds the complete Review shown to the user, either for a prescription with its history
 * (GroupCheck) or for one drug (Single). Both first collect findings through ScreeningData inside
 * a try block; an exception there becomes review.error and the review returns without panels.
 * After that, interactionPanels filters and reverses the interaction findings, the reaction panels
 * are built in finding order, and the duplicate and dose panels come from engine helpers. Counts,
 * captions and the print flag are derived last, from the finished panel lists.
 */
#include "StepByStepReview.h"

#include "engine/DosePanels.h"
#include "engine/DoseScreening.h"
#include "engine/DuplicatePanels.h"
#include "engine/GradingTexts.h"
#include "engine/ScreeningData.h"
#include "engine/SymptomTexts.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <optional>

namespace pylo::reference {

using namespace engine;

namespace {

// One interaction finding as review building sees it: its class pair and the
// two names of its panel (the second already final, the first a drug's name).
struct InteractionEntry
{
    std::int32_t class1 = 0;
    std::int32_t class2 = 0;
    // A callback, so that names are looked up only for findings that pass the documentation
    // filter.
    std::function<void(std::string&, std::string&)> names;
};

// Names count up in creation order while the displayed numbers count down. With three entries of
// which the middle one fails, count is 2: the third entry becomes panel 1 with the number "2. ",
// and the first becomes panel 2 with the number "1. ".
std::vector<InteractionPanel> interactionPanels(GradingLookups& lookups, const std::vector<InteractionEntry>& entries,
                                                std::int32_t level, const std::string& namePrefix,
                                                const std::string& indent)
{
    // The first walk, last to first, counts the findings that pass; the
    // second creates their panels in the same order.
    std::vector<bool> passes(entries.size(), false);
    std::int32_t count = 0;
    for (std::size_t k = entries.size(); k > 0; --k) {
        // The answer is kept for the second walk, so both walks agree and the lookup runs once per
        // entry. The total must be known before the first panel, since its number is derived from
        // it.
        passes[k - 1] = lookups.PassesDocLevel(entries[k - 1].class1, entries[k - 1].class2, level);
        count += passes[k - 1] ? 1 : 0;
    }
    std::vector<InteractionPanel> panels;
    if (count == 0) {
        return panels;
    }
    std::int32_t n = 0;
    for (std::size_t k = entries.size(); k > 0; --k) {
        const InteractionEntry& entry = entries[k - 1];
        if (!passes[k - 1]) {
            continue;
        }
        n = n + 1;
        std::string name1;
        std::string name2;
        entry.names(name1, name2);
        InteractionPanel panel;
        panel.name = namePrefix + std::to_string(n);
        panel.sDrugName = std::to_string(count - n + 1) + ". " + name1 + " 和 " + name2;
        panel.sRate = lookups.GetOnsetText(entry.class1, entry.class2);
        panel.sGrade = lookups.GetSeverityText(entry.class1, entry.class2);
        panel.sDoc = lookups.GetDocText(entry.class1, entry.class2);
        panel.grading = lookups.getGrading(entry.class1, entry.class2);
        // The warning text takes its names in class order, the lower class first. With class1 = 50
        // and class2 = 20, nameA is name2. For equal classes the names are also swapped, because
        // the comparison is strict. The title and sParam1 and sParam2 keep the finding's own
        // order.
        const std::string& nameA = entry.class1 < entry.class2 ? name1 : name2;
        const std::string& nameB = entry.class1 < entry.class2 ? name2 : name1;
        panel.sContent = indent + SubstituteNames(lookups.GetWarningText(entry.class1, entry.class2), nameA, nameB);
        panel.iParam1 = entry.class1;
        panel.iParam2 = entry.class2;
        panel.sParam1 = name1;
        panel.sParam2 = name2;
        panels.push_back(panel);
    }
    return panels;
}

// The class names of the pair, the first then replaced by the drug's name.
std::function<void(std::string&, std::string&)> classNamesFor(GradingLookups& lookups, std::int32_t class1,
                                                              std::int32_t class2, const std::string& drugName)
{
    // lookups is captured by reference and must outlive the entries. drugName is copied, because
    // GroupCheck passes a temporary that is gone before the callback runs.
    return [&lookups, class1, class2, drugName](std::string& name1, std::string& name2) {
        lookups.GetInteractionClassNames(class1, class2, name1, name2);
        // Has to follow the lookup, which fills both names.
        name1 = drugName;
    };
}

// Reads the sizes of the panel lists, so it must run after all five lists are filled.
void setCountsCaptionsAndPrinting(Review& review)
{
    review.iDDCount = static_cast<std::int32_t>(review.drugDrugPanels.size());
    review.iDFCount = static_cast<std::int32_t>(review.drugFoodPanels.size());
    review.iParCount = static_cast<std::int32_t>(review.reactionPanels.size());
    review.captions.TabSheet1 = "   药物与药物:  " + std::to_string(review.iDDCount) + " 条 ";
    review.captions.TabSheet2 = "   药物与食物:  " + std::to_string(review.iDFCount) + " 条 ";
    review.captions.TabSheet3 = "   药物不良反应:  " + std::to_string(review.iParCount) + " 条 ";
    review.iDupCount = static_cast<std::int32_t>(review.duplicatePanels.size());
    review.captions.TabSheet4 = "   重复用药:  " + std::to_string(review.iDupCount) + " 条 ";
    review.iDoseCount = static_cast<std::int32_t>(review.dosingPanels.size());
    review.captions.TabSheet5 = "   用法用量:  " + std::to_string(review.iDoseCount) + " 条 ";
    // Dose panels do not count here: a review that has nothing but dose panels leaves printing
    // disabled.
    review.printEnabled = review.iDDCount > 0 || review.iDFCount > 0 || review.iParCount > 0 || review.iDupCount > 0;
}

} // namespace

// Screens first and builds panels only when the status is 0. The names and reaction texts in input
// must run parallel to the prescription and the history, as findings refer to them by position.
Review GroupCheck(ScreeningData& data, const GroupReviewInput& input, std::int32_t docLevel)
{
    Review review;
    review.iCheckKind = CheckKind::Group;
    review.iDocLevel = docLevel;
    GroupScreeningResult result;
    std::vector<DuplicateFinding> duplicates;
    // The dose check has one implementation; it runs here as the review runs it.
    std::optional<DoseScreening> doses;
    // The dose check runs when there is a patient or at least one dose order; with neither, doses
    // stays empty and the dose fields of the review keep their defaults.
    const bool anyDose = std::ranges::any_of(input.doses, [](const auto& order) { return order.has_value(); });
    try {
        review.status = data.ScreenGroup(input.prescription, input.history, result);
        if (review.status == 0) {
            data.ScreenDuplicates(input.prescription, duplicates);
        }
        if (review.status == 0 && (input.patient || anyDose)) {
            // With orders but no patient, a default Patient stands in, so the check still runs.
            doses = ScreenDoses(data.doseRules(), input.prescription, input.doses, input.patient.value_or(Patient {}),
                                docLevel);
        }
    } catch (const std::exception& e) {
        // The status can already be 0 here if the duplicate or dose check threw, so the error text
        // is what marks the failure. Findings collected so far are dropped.
        review.error = "GroupCheck(): iRcNum = " + std::to_string(input.prescription.size())
            + " , iParNum = " + std::to_string(input.history.size()) + "," + e.what();
        return review;
    }
    if (review.status != 0) {
        return review;
    }

    GradingLookups lookups(data);
    // Converts a 1-based position to an index and returns a copy. at() throws if the name list is
    // too short, and as this runs after the try block, that exception leaves GroupCheck.
    const auto prescriptionName = [&](std::int32_t position) {
        return input.prescriptionNames.at(static_cast<std::size_t>(position - 1));
    };

    std::vector<InteractionEntry> drugDrug;
    for (const auto& finding : result.drugDrug) {
        const std::string name1 = prescriptionName(finding.position1);
        const std::string name2 = prescriptionName(finding.position2);
        // The names are captured by value because the callback runs in interactionPanels, after
        // this iteration's locals are gone.
        drugDrug.push_back({ finding.drugClass1, finding.drugClass2, [name1, name2](std::string& a, std::string& b) {
                                a = name1;
                                b = name2;
                            } });
    }
    review.drugDrugPanels = interactionPanels(lookups, drugDrug, docLevel, "npld", "");

    std::vector<InteractionEntry> drugFood;
    for (const auto& finding : result.drugFood) {
        drugFood.push_back(
            { finding.drugClass, finding.foodClass,
              classNamesFor(lookups, finding.drugClass, finding.foodClass, prescriptionName(finding.position)) });
    }
    review.drugFoodPanels = interactionPanels(lookups, drugFood, docLevel, "nplf", "  ");

    // Reactions: every finding, first to last, no documentation filter.
    for (std::size_t i = 0; i < result.reactions.size(); ++i) {
        const auto& finding = result.reactions[i];
        // One index serves both the history names and the free reaction texts, so the two lists
        // need an entry for each history item.
        const auto h = static_cast<std::size_t>(finding.historyPosition - 1);
        ReactionPanel panel;
        // The panel name counts from 0 and the visible number from 1: the first finding gives
        // "nplp0" and "1".
        panel.name = "nplp" + std::to_string(i);
        panel.sNumber = std::to_string(i + 1);
        panel.sDrugName = prescriptionName(finding.prescriptionPosition);
        panel.sParDrugName = input.historyNames.at(h);
        panel.sSymptom = GetSymptomText(finding.symptoms, input.otherReactionTexts.at(h));
        panel.iParam1 = finding.reactionClass1;
        panel.iParam2 = finding.reactionClass2;
        panel.iParam3 = finding.symptoms;
        panel.sParam1 = panel.sDrugName;
        panel.sParam2 = panel.sParDrugName;
        panel.sParam3 = input.otherReactionTexts.at(h);
        review.reactionPanels.push_back(panel);
    }
    review.duplicatePanels
        = buildDuplicatePanels(data, duplicates, input.prescription, input.prescriptionNames, docLevel);
    if (doses) {
        review.dosingPanels = buildDosePanels(data.doseRules(), doses->findings, input.prescriptionNames);
        review.dosingNotChecked = doseNotCheckedEntries(doses->notChecked, input.prescriptionNames);
        if (doses->clearance) {
            review.crClMlMin = doses->clearance->mlMin;
            review.crClComputed = doses->clearance->computed;
        }
    }
    setCountsCaptionsAndPrinting(review);
    return review;
}

// Reviews one drug with no prescription or history, so the second name of each interaction stays
// the class name from the lookup, and no documentation filter applies to the reactions.
Review Single(ScreeningData& data, std::int32_t drugCode, const std::string& drugName, std::int32_t docLevel)
{
    Review review;
    review.iCheckKind = CheckKind::Single;
    review.iDocLevel = docLevel;
    review.reviewedDrug = drugName;
    SingleScreeningResult result;
    std::vector<std::string> groups;
    std::vector<DosePanel> dosePanels;
    // All three data calls finish before any panel is stored, so an exception leaves a review with
    // its kind, level, drug name and error, but no panels.
    try {
        review.status = data.ScreenSingle(drugCode, result);
        groups = data.duplicateGroupsOf(drugCode);
        dosePanels = buildDoseRulePanels(data.doseRules(), drugCode, drugName, docLevel);
    } catch (const std::exception& e) {
        review.error = std::string("Single():") + e.what();
        return review;
    }

    GradingLookups lookups(data);
    std::vector<InteractionEntry> drugDrug;
    for (const auto& pair : result.drugDrug) {
        drugDrug.push_back(
            { pair.drugClass1, pair.drugClass2, classNamesFor(lookups, pair.drugClass1, pair.drugClass2, drugName) });
    }
    review.drugDrugPanels = interactionPanels(lookups, drugDrug, docLevel, "npld", "");
    std::vector<InteractionEntry> drugFood;
    for (const auto& pair : result.drugFood) {
        drugFood.push_back(
            { pair.drugClass1, pair.drugClass2, classNamesFor(lookups, pair.drugClass1, pair.drugClass2, drugName) });
    }
    review.drugFoodPanels = interactionPanels(lookups, drugFood, docLevel, "nplf", "  ");

    for (std::size_t i = 0; i < result.reactions.size(); ++i) {
        const auto& finding = result.reactions[i];
        std::string className1;
        std::string className2;
        lookups.GetReactionClassNames(finding.reactionClass1, finding.reactionClass2, className1, className2);
        ReactionPanel panel;
        panel.name = "nplp" + std::to_string(i);
        panel.sNumber = std::to_string(i + 1);
        panel.sDrugName = drugName;
        // Adds only the class names that exist. For drug X with classes A and B the title is
        // "X(A)与B"; with just the second it is "X与B".
        if (!className1.empty()) {
            panel.sDrugName += "(" + className1 + ")";
        }
        if (!className2.empty()) {
            panel.sDrugName += "与" + className2;
        }
        panel.sSymptom = GetSymptomText(finding.symptoms, "");
        panel.iParam1 = finding.reactionClass1;
        panel.iParam2 = finding.reactionClass2;
        panel.iParam3 = finding.symptoms;
        panel.sParam1 = drugName;
        review.reactionPanels.push_back(panel);
    }
    // Uses the groups the drug belongs to, since without other items there are no duplicate
    // findings to show.
    review.duplicatePanels = buildGroupPanels(data, groups, drugName, docLevel);
    review.dosingPanels = std::move(dosePanels);
    setCountsCaptionsAndPrinting(review);
    return review;
}

} // namespace pylo::reference
