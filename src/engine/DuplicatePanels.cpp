/*
 * Turns duplicate findings, or the groups of a single drug, into numbered panels ready for
 * display. Both builders fill a panel with names, shared subject and grading, leave out groups
 * whose documentation is below the level, and pass the rest to numbered. In a group review, rules
 * and ingredient names are cached for the length of one call, so repeated prefixes and codes are
 * looked up once. The prescription and its names run parallel, and finding positions count from 1
 * in both.
 */
#include "engine/DuplicatePanels.h"

#include "data/DataError.h"
#include "data/DuplicateGroupMembers.h"
#include "data/FieldValue.h"
#include "data/ReferenceDatabase.h"
#include "engine/GradingTexts.h"
#include "engine/ScreeningData.h"

#include <algorithm>
#include <unordered_map>

namespace pylo::engine {

namespace {

void setGrading(DuplicatePanel& panel, const Grading& grading)
{
    panel.grading = grading;
    panel.sRate = onsetText(grading.onset);
    panel.sGrade = severityText(grading.severity);
    panel.sDoc = documentationText(grading.documentation);
}

// Created from the last back, so that the newest panel, on top, carries number 1.
std::vector<DuplicatePanel> numbered(std::vector<DuplicatePanel> inFindingOrder)
{
    // Of three findings, the third becomes npdu1 with a title starting "3. ", and the first comes
    // last as npdu3 with "1. ".
    std::vector<DuplicatePanel> panels;
    const auto count = static_cast<std::int32_t>(inFindingOrder.size());
    std::int32_t n = 0;
    for (auto panel = inFindingOrder.rbegin(); panel != inFindingOrder.rend(); ++panel) {
        ++n;
        panel->name = "npdu" + std::to_string(n);
        panel->sDrugName = std::to_string(count - n + 1) + ". " + panel->sDrugName;
        panels.push_back(std::move(*panel));
    }
    return panels;
}

// The milder of two severities; an unknown or unreported one bounds nothing.
Severity milder(Severity severity, Severity bound)
{
    // The enumerators are compared by number, a higher one counting as milder, so their order
    // matters here. With a Moderate bound, Major becomes Moderate and Minor stays.
    const bool known = bound == Severity::Major || bound == Severity::Moderate || bound == Severity::Minor;
    return known && static_cast<int>(bound) > static_cast<int>(severity) ? bound : severity;
}

} // namespace

bool passesDocLevel(const DuplicateRuleFacts& rule, std::int32_t level)
{
    // A code that is not a number fails at every level.
    std::int32_t documentation = 0;
    return data::tryParseInteger(rule.grades.documentationcode, documentation) && documentation >= level;
}

std::string groupTitle(const DuplicateRuleFacts& rule)
{
    const std::string prefixes = data::shownDuplicateGroupPrefixes(rule.atcPrefix);
    return rule.groupName.empty() ? prefixes : prefixes + " " + rule.groupName;
}

std::string sharedIngredientNames(ScreeningData& data, const std::vector<std::int32_t>& codes,
                                  const std::vector<PrescriptionItem>& prescription,
                                  const std::vector<std::string>& prescriptionNames, IngredientNames& known)
{
    std::string names;
    for (std::int32_t code : codes) {
        // A code without a name is cached too, so the database is not asked for it again.
        auto [cached, added] = known.try_emplace(code);
        if (added) {
            cached->second = data.database().firstDrugName(code, "C");
        }
        std::optional<std::string> name = cached->second;
        if (!name || name->empty()) {
            // The substitute name is not written to the cache. The index of the first item with
            // this code picks the name from prescriptionNames, which must be as long as the
            // prescription.
            const auto item = std::ranges::find(prescription, code, &PrescriptionItem::drugCode);
            name = item != prescription.end() ? prescriptionNames[static_cast<std::size_t>(item - prescription.begin())]
                                              : "药品编码 " + std::to_string(code);
        }
        names += (names.empty() ? "" : "、") + *name;
    }
    return names;
}

std::vector<DuplicatePanel> buildDuplicatePanels(ScreeningData& data, const std::vector<DuplicateFinding>& findings,
                                                 const std::vector<PrescriptionItem>& prescription,
                                                 const std::vector<std::string>& prescriptionNames, std::int32_t level)
{
    std::vector<DuplicatePanel> shown;
    IngredientNames known;
    std::unordered_map<std::string, std::optional<DuplicateRuleFacts>> rules;
    // References to the map's elements stay valid as more are added, so a returned rule can be
    // held while others are read.
    const auto ruleOf = [&](const std::string& atcPrefix) -> const DuplicateRuleFacts& {
        auto [cached, added] = rules.try_emplace(atcPrefix);
        if (added) {
            cached->second = data.duplicateRule(atcPrefix);
        }
        // A finding names a group that must exist, so a missing rule ends the whole build, whereas
        // buildGroupPanels passes over it.
        if (!cached->second) {
            throw data::DataError("duplicategroup: no rule " + atcPrefix);
        }
        return *cached->second;
    };
    for (const auto& finding : findings) {
        DuplicatePanel panel;
        panel.iPosition1 = finding.position1;
        panel.iPosition2 = finding.position2;
        panel.sParam1 = prescriptionNames[static_cast<std::size_t>(finding.position1 - 1)];
        panel.sParam2 = prescriptionNames[static_cast<std::size_t>(finding.position2 - 1)];
        if (finding.kind == DuplicateKind::SameIngredient) {
            panel.sKind = kSameIngredientKind;
            panel.sShared = sharedIngredientNames(data, finding.sharedCodes, prescription, prescriptionNames, known);
            // Never graded above the group both drugs fall under; two topical forms at most minor.
            Grading grading = kSameIngredientGrading;
            // An empty prefix means no group bounds the finding, which then starts from the fixed
            // Major. The group's documentation is not tested against the level here; just its
            // severity is taken.
            if (!finding.atcPrefix.empty()) {
                grading.severity = milder(grading.severity, gradingOf(ruleOf(finding.atcPrefix).grades).severity);
            }
            const auto routeOf = [&](std::int32_t position) {
                return prescription[static_cast<std::size_t>(position - 1)].route;
            };
            // The routes are compared for equality, so an item that may also take another route is
            // not capped.
            if (routeOf(finding.position1) == kTopicalRoute && routeOf(finding.position2) == kTopicalRoute) {
                grading.severity = milder(grading.severity, Severity::Minor);
            }
            setGrading(panel, grading);
        } else {
            const DuplicateRuleFacts& rule = ruleOf(finding.atcPrefix);
            // Skipping before the numbering leaves no gaps in the numbers shown.
            if (!passesDocLevel(rule, level)) {
                continue;
            }
            panel.sKind = kSameGroupKind;
            panel.sShared = groupTitle(rule);
            // The prefix marks a group panel: buildDuplicateDetail reads the group's texts by it,
            // and takes its fixed texts when it is empty.
            panel.sAtcPrefix = rule.atcPrefix;
            setGrading(panel, gradingOf(rule.grades));
        }
        panel.sDrugName = panel.sParam1 + " 和 " + panel.sParam2;
        panel.sContent = panel.sKind + "：" + panel.sShared;
        shown.push_back(std::move(panel));
    }
    return numbered(std::move(shown));
}

std::vector<DuplicatePanel> buildGroupPanels(ScreeningData& data, const std::vector<std::string>& prefixes,
                                             const std::string& drugName, std::int32_t level)
{
    std::vector<DuplicatePanel> shown;
    for (const auto& prefix : prefixes) {
        const auto rule = data.duplicateRule(prefix);
        if (!rule || !passesDocLevel(*rule, level)) {
            continue;
        }
        DuplicatePanel panel;
        panel.sKind = kSameGroupKind;
        panel.sShared = groupTitle(*rule);
        panel.sAtcPrefix = rule->atcPrefix;
        setGrading(panel, gradingOf(rule->grades));
        // The second drug and both positions keep their defaults, as one drug makes no pair.
        panel.sParam1 = drugName;
        panel.sDrugName = drugName;
        panel.sContent = panel.sKind + "：" + panel.sShared;
        shown.push_back(std::move(panel));
    }
    return numbered(std::move(shown));
}

} // namespace pylo::engine
