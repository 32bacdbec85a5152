/*
 * Turns screening findings into a Review, which holds the panels, counts and captions, either for
 * a whole prescription (GroupCheck) or for one drug (Single). Both make their screening calls
 * first, inside a try block, then build panels through one GradingLookups, and end with
 * finishCounts followed by enablePrinting. An exception inside the try block becomes text in
 * review.error and leaves no panels, while one thrown later reaches the caller. The interaction
 * panels of both reviews come from buildInteractionPanels, which is handed small functions that
 * give a finding's class pair and names by index.
 */
#include "engine/ReviewBuilder.h"

#include "engine/DosePanels.h"
#include "engine/DoseScreening.h"
#include "engine/DuplicatePanels.h"
#include "engine/GradingTexts.h"
#include "engine/ScreeningData.h"
#include "engine/SymptomTexts.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

namespace pylo::engine {

namespace {

// Two names that belong to one finding, the first going with its first class and the second with
// its second class. Depending on who fills them they are drug names or class names.
struct PartyNames
{
    std::string first;
    std::string second;
};

// The prefix brings its own spacing and colon, so a count of 3 on the drug-drug tab gives "
// 药物与药物:  3 条 ".
std::string tabCaption(const char* prefix, std::int32_t count)
{
    return std::string(prefix) + std::to_string(count) + " 条 ";
}

std::string drugDrugCaption(std::int32_t count)
{
    return tabCaption("   药物与药物:  ", count);
}
std::string drugFoodCaption(std::int32_t count)
{
    return tabCaption("   药物与食物:  ", count);
}
std::string reactionCaption(std::int32_t count)
{
    return tabCaption("   药物不良反应:  ", count);
}
std::string duplicateCaption(std::int32_t count)
{
    return tabCaption("   重复用药:  ", count);
}
std::string doseCaption(std::int32_t count)
{
    return tabCaption("   用法用量:  ", count);
}

// A patient alone is enough, and so is a single order. A list of doses whose entries are all unset
// counts the same as no list.
bool runsDoseCheck(const GroupReviewInput& input)
{
    return input.patient || std::ranges::any_of(input.doses, [](const auto& order) { return order.has_value(); });
}

// Interaction panels of one tab. Findings that pass the documentation level
// are numbered 1 ... count in finding order and created from the last one
// back, so that the newest panel, on top, carries number 1.
template<typename ClassesOf, typename NamesOf>
std::vector<InteractionPanel>
buildInteractionPanels(GradingLookups& lookups, std::size_t findingCount, std::int32_t level, const char* namePrefix,
                       std::string_view contentIndent, ClassesOf classesOf, NamesOf namesOf)
{
    // The filter runs as a pass of its own because the panel created first carries the highest
    // number, so the count must be known before any panel is made. Keeping the answers also means
    // PassesDocLevel is asked once per finding.
    std::vector<char> passes(findingCount, 0);
    std::int32_t count = 0;
    for (std::size_t i = findingCount; i-- > 0;) {
        const auto [class1, class2] = classesOf(i);
        passes[i] = lookups.PassesDocLevel(class1, class2, level) ? 1 : 0;
        count += passes[i];
    }

    std::vector<InteractionPanel> panels;
    panels.reserve(static_cast<std::size_t>(count));
    std::int32_t n = 0;
    // With three findings of which the first and third pass, count is 2. The third finding is
    // created first, named with 1 and numbered "2. "; the first finding follows, named with 2 and
    // numbered "1. ". The name thus follows creation and the visible number follows finding order.
    for (std::size_t i = findingCount; i-- > 0;) {
        if (!passes[i]) {
            continue;
        }
        ++n;
        const auto [class1, class2] = classesOf(i);
        const PartyNames names = namesOf(i);
        // The name of the lower class goes into the warning text first, whatever order the finding
        // has. For classes 40 and 12 with names A and B this is false, so B is passed before A,
        // while sDrugName still reads A 和 B. Equal classes count as not ascending.
        const bool ascending = class1 < class2;
        InteractionPanel panel;
        panel.name = namePrefix + std::to_string(n);
        panel.sDrugName = std::to_string(count - n + 1) + ". " + names.first + " 和 " + names.second;
        panel.grading = lookups.getGrading(class1, class2);
        panel.sRate = onsetText(panel.grading.onset);
        panel.sGrade = severityText(panel.grading.severity);
        panel.sDoc = documentationText(panel.grading.documentation);
        panel.sContent = std::string(contentIndent)
            + SubstituteNames(lookups.GetWarningText(class1, class2), ascending ? names.first : names.second,
                              ascending ? names.second : names.first);
        panel.iParam1 = class1;
        panel.iParam2 = class2;
        panel.sParam1 = names.first;
        panel.sParam2 = names.second;
        panels.push_back(std::move(panel));
    }
    return panels;
}

// Class names of a pair with the first replaced by a drug's name. Each
// finding starts from empty names, so a missing name row shows nothing
// rather than the name of the finding before.
PartyNames drugAndClassName(GradingLookups& lookups, std::int32_t class1, std::int32_t class2,
                            const std::string& drugName)
{
    PartyNames names;
    lookups.GetInteractionClassNames(class1, class2, names.first, names.second);
    // Has to follow the lookup, which is handed both names to fill; set earlier, the drug's name
    // could be replaced by that of its class.
    names.first = drugName;
    return names;
}

// Counts the panels that were built, not the raw findings, so the captions agree with what the
// tabs show. It must run after the last panel is added, or counts and captions would be out of
// date. Entries in dosingNotChecked are not part of the dose count.
void finishCounts(Review& review)
{
    review.iDDCount = static_cast<std::int32_t>(review.drugDrugPanels.size());
    review.iDFCount = static_cast<std::int32_t>(review.drugFoodPanels.size());
    review.iParCount = static_cast<std::int32_t>(review.reactionPanels.size());
    review.captions.TabSheet1 = drugDrugCaption(review.iDDCount);
    review.captions.TabSheet2 = drugFoodCaption(review.iDFCount);
    review.captions.TabSheet3 = reactionCaption(review.iParCount);
    review.iDupCount = static_cast<std::int32_t>(review.duplicatePanels.size());
    review.captions.TabSheet4 = duplicateCaption(review.iDupCount);
    review.iDoseCount = static_cast<std::int32_t>(review.dosingPanels.size());
    review.captions.TabSheet5 = doseCaption(review.iDoseCount);
}

// The printed summary has no dose section yet, so dose panels alone leave
// printing off rather than print a page without them.
void enablePrinting(Review& review)
{
    // Reads the counts and not the panel lists, so finishCounts must have run; before it all four
    // are zero and printing would stay off.
    review.printEnabled = review.iDDCount > 0 || review.iDFCount > 0 || review.iParCount > 0 || review.iDupCount > 0;
}

// Protects the indexing by position in GroupCheck, which does no bounds checks of its own on these
// lists. It is called outside the try block, so a mismatch reaches the caller as an exception and
// not as review.error. For 3 prescription items the doses may have 0 or 3 entries; 2 entries
// throw.
void checkInput(const GroupReviewInput& input)
{
    if (input.prescriptionNames.size() != input.prescription.size()) {
        throw std::invalid_argument("GroupCheck: one prescription name is needed per prescription item");
    }
    if (input.historyNames.size() != input.history.size() || input.otherReactionTexts.size() != input.history.size()) {
        throw std::invalid_argument("GroupCheck: one name and one other-reaction text are needed per history item");
    }
    if (!input.doses.empty() && input.doses.size() != input.prescription.size()) {
        throw std::invalid_argument("GroupCheck: the doses, when given, are one per prescription item");
    }
}

} // namespace

Review GroupCheck(ScreeningData& data, const GroupReviewInput& input, std::int32_t docLevel)
{
    checkInput(input);
    Review review;
    review.iCheckKind = CheckKind::Group;
    review.iDocLevel = docLevel;

    GroupScreeningResult result;
    std::vector<DuplicateFinding> duplicates;
    std::optional<DoseScreening> doses;
    try {
        // The status is stored before the other checks start, and a nonzero one skips them. If a
        // later check throws, the review therefore carries status 0 together with an error text.
        review.status = data.ScreenGroup(input.prescription, input.history, result);
        if (*review.status == 0) {
            data.ScreenDuplicates(input.prescription, duplicates);
        }
        if (*review.status == 0 && runsDoseCheck(input)) {
            // Orders can be given without a patient; a default Patient then stands in, so the
            // check still runs on the orders.
            doses = ScreenDoses(data.doseRules(), input.prescription, input.doses, input.patient.value_or(Patient {}),
                                docLevel);
        }
    } catch (const std::exception& e) {
        review.error = "GroupCheck(): iRcNum = " + std::to_string(input.prescription.size())
            + " , iParNum = " + std::to_string(input.history.size()) + "," + e.what();
        return review;
    }
    // A nonzero status returns without an error text. As after an exception, the counts stay 0 and
    // the captions stay unset, which is different from a finished review that found nothing and
    // has captions showing 0.
    if (*review.status != 0) {
        return review;
    }

    GradingLookups lookups(data);
    const auto& names = input.prescriptionNames;
    // Positions in the findings count from 1, so position 3 reads names[2]. A position must lie
    // between 1 and the number of prescription items.
    const auto nameAt = [&names](std::int32_t position) {
        return names[static_cast<std::size_t>(position - 1)];
    };

    review.drugDrugPanels = buildInteractionPanels(
        lookups, result.drugDrug.size(), docLevel, "npld", "",
        [&](std::size_t i) {
            return std::pair { result.drugDrug[i].drugClass1, result.drugDrug[i].drugClass2 };
        },
        [&](std::size_t i) {
            return PartyNames { nameAt(result.drugDrug[i].position1), nameAt(result.drugDrug[i].position2) };
        });

    review.drugFoodPanels = buildInteractionPanels(
        lookups, result.drugFood.size(), docLevel, "nplf", "  ",
        [&](std::size_t i) {
            return std::pair { result.drugFood[i].drugClass, result.drugFood[i].foodClass };
        },
        [&](std::size_t i) {
            const auto& finding = result.drugFood[i];
            // Only the drug side has a prescription item to take a name from; the food side is
            // shown by its class name.
            return drugAndClassName(lookups, finding.drugClass, finding.foodClass, nameAt(finding.position));
        });

    // Unlike the interaction panels, these are created in finding order and without a
    // documentation filter. Names count from 0 and visible numbers from 1, so the first finding is
    // "nplp0" with number "1".
    for (std::size_t i = 0; i < result.reactions.size(); ++i) {
        const auto& finding = result.reactions[i];
        const auto historyIndex = static_cast<std::size_t>(finding.historyPosition - 1);
        ReactionPanel panel;
        panel.name = "nplp" + std::to_string(i);
        panel.sNumber = std::to_string(i + 1);
        panel.sDrugName = nameAt(finding.prescriptionPosition);
        panel.sParDrugName = input.historyNames[historyIndex];
        panel.sSymptom = GetSymptomText(finding.symptoms, input.otherReactionTexts[historyIndex]);
        panel.iParam1 = finding.reactionClass1;
        panel.iParam2 = finding.reactionClass2;
        panel.iParam3 = finding.symptoms;
        panel.sParam1 = panel.sDrugName;
        panel.sParam2 = panel.sParDrugName;
        panel.sParam3 = input.otherReactionTexts[historyIndex];
        review.reactionPanels.push_back(std::move(panel));
    }

    review.duplicatePanels
        = buildDuplicatePanels(data, duplicates, input.prescription, input.prescriptionNames, docLevel);
    // Set only when the dose check ran. Otherwise both dosing lists stay empty and the clearance
    // stays unset, though the dose caption is still written, with a count of 0.
    if (doses) {
        review.dosingPanels = buildDosePanels(data.doseRules(), doses->findings, input.prescriptionNames);
        review.dosingNotChecked = doseNotCheckedEntries(doses->notChecked, input.prescriptionNames);
        if (doses->clearance) {
            review.crClMlMin = doses->clearance->mlMin;
            review.crClComputed = doses->clearance->computed;
        }
    }

    finishCounts(review);
    enablePrinting(review);
    return review;
}

Review Single(ScreeningData& data, std::int32_t drugCode, const std::string& drugName, std::int32_t docLevel)
{
    Review review;
    review.iCheckKind = CheckKind::Single;
    review.iDocLevel = docLevel;
    review.reviewedDrug = drugName;

    // Results are collected in locals, so an exception from any of the three calls returns a
    // review without panels. A dose rule failure thus ends the whole single review, even when the
    // screening itself has returned and its status is already stored.
    SingleScreeningResult result;
    std::vector<std::string> groups;
    std::vector<DosePanel> dosePanels;
    try {
        review.status = data.ScreenSingle(drugCode, result);
        groups = data.duplicateGroupsOf(drugCode);
        dosePanels = buildDoseRulePanels(data.doseRules(), drugCode, drugName, docLevel);
    } catch (const std::exception& e) {
        review.error = std::string("Single():") + e.what();
        return review;
    }

    GradingLookups lookups(data);
    // Both interaction tabs start from plain class pairs, so one function serves them. The
    // reviewed drug's name always takes the first place and the second comes from the class names.
    const auto panelsOf = [&](const std::vector<ClassPair>& pairs, const char* namePrefix, std::string_view indent) {
        return buildInteractionPanels(
            lookups, pairs.size(), docLevel, namePrefix, indent,
            [&](std::size_t i) {
                return std::pair { pairs[i].drugClass1, pairs[i].drugClass2 };
            },
            [&](std::size_t i) {
                return drugAndClassName(lookups, pairs[i].drugClass1, pairs[i].drugClass2, drugName);
            });
    };
    review.drugDrugPanels = panelsOf(result.drugDrug, "npld", "");
    review.drugFoodPanels = panelsOf(result.drugFood, "nplf", "  ");

    for (std::size_t i = 0; i < result.reactions.size(); ++i) {
        const auto& finding = result.reactions[i];
        PartyNames classNames;
        lookups.GetReactionClassNames(finding.reactionClass1, finding.reactionClass2, classNames.first,
                                      classNames.second);
        ReactionPanel panel;
        panel.name = "nplp" + std::to_string(i);
        panel.sNumber = std::to_string(i + 1);
        panel.sDrugName = drugName;
        // Each part is added only when its name was found, which avoids empty brackets or a
        // dangling 与. For drug A with class names B and C the text is A(B)与C; with C alone it is
        // A与C.
        if (!classNames.first.empty()) {
            panel.sDrugName += "(" + classNames.first + ")";
        }
        if (!classNames.second.empty()) {
            panel.sDrugName += "与" + classNames.second;
        }
        // There is no history item here to supply an other-reaction text, so none is passed, and
        // sParDrugName, sParam2 and sParam3 stay empty.
        panel.sSymptom = GetSymptomText(finding.symptoms, "");
        panel.iParam1 = finding.reactionClass1;
        panel.iParam2 = finding.reactionClass2;
        panel.iParam3 = finding.symptoms;
        panel.sParam1 = drugName;
        review.reactionPanels.push_back(std::move(panel));
    }
    review.duplicatePanels = buildGroupPanels(data, groups, drugName, docLevel);
    review.dosingPanels = std::move(dosePanels);

    finishCounts(review);
    enablePrinting(review);
    return review;
}

} // namespace pylo::engine
