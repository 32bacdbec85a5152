/*
 * Turns dose findings, or a drug's own dose rules, into the panels a review shows. Both builders
 * fill a panel through panelOf, add the content text, collect the panels in their natural order
 * and hand them to numbered, which reverses and names them. Checks that could not be made become
 * plain entries instead, in their incoming order and without numbers.
 */
#include "engine/DosePanels.h"

#include "engine/DoseRules.h"
#include "engine/GradingTexts.h"

namespace pylo::engine {

namespace {

DosePanel panelOf(const DoseRuleBook& book, const DoseRule& rule, const std::string& drugName)
{
    DosePanel panel;
    panel.sKind = doseKindText(rule.kind);
    panel.grading = gradingOf(rule.grades);
    panel.sGrade = severityText(panel.grading.severity);
    panel.sDoc = documentationText(panel.grading.documentation);
    panel.sRuleId = rule.ruleId;
    const auto& texts = book.textsOf(rule.ruleId);
    panel.sWhy = texts.why;
    panel.sMan = texts.management;
    panel.sRef = texts.references;
    // Both fields start as the bare name; numbered later puts a number before sDrugName, while
    // sParam1 stays as it is.
    panel.sParam1 = drugName;
    panel.sDrugName = drugName;
    return panel;
}

// Created from the last back, so that the newest panel, on top, carries number 1.
std::vector<DosePanel> numbered(std::vector<DosePanel> inFindingOrder)
{
    std::vector<DosePanel> panels;
    const auto count = static_cast<std::int32_t>(inFindingOrder.size());
    std::int32_t n = 0;
    // With three panels, the third is taken first and becomes "npds1" with the label "3. ", and
    // the first comes out last as "npds3" with "1. ". So the object names count in creation order
    // and the labels in finding order.
    for (auto panel = inFindingOrder.rbegin(); panel != inFindingOrder.rend(); ++panel) {
        ++n;
        panel->name = "npds" + std::to_string(n);
        panel->sDrugName = std::to_string(count - n + 1) + ". " + panel->sDrugName;
        panels.push_back(std::move(*panel));
    }
    return panels;
}

} // namespace

std::vector<DosePanel> buildDosePanels(const DoseRuleBook& book, const std::vector<DoseFinding>& findings,
                                       const std::vector<std::string>& prescriptionNames)
{
    std::vector<DosePanel> shown;
    for (const DoseFinding& finding : findings) {
        // Positions count from 1, hence the subtraction; a position of 0 or beyond the names would
        // index outside the vector. The rule pointer is dereferenced unchecked, so it must be set
        // and still valid.
        DosePanel panel
            = panelOf(book, *finding.rule, prescriptionNames[static_cast<std::size_t>(finding.position - 1)]);
        panel.sContent = finding.content;
        panel.iPosition = finding.position;
        shown.push_back(std::move(panel));
    }
    return numbered(std::move(shown));
}

std::vector<DoseNotCheckedEntry> doseNotCheckedEntries(const std::vector<DoseNotChecked>& notChecked,
                                                       const std::vector<std::string>& prescriptionNames)
{
    std::vector<DoseNotCheckedEntry> entries;
    for (const DoseNotChecked& entry : notChecked) {
        entries.push_back({ prescriptionNames[static_cast<std::size_t>(entry.position - 1)], doseKindText(entry.kind),
                            entry.reason, entry.position });
    }
    return entries;
}

std::vector<DosePanel> buildDoseRulePanels(const DoseRuleBook& book, std::int32_t drugCode, const std::string& drugName,
                                           std::int32_t level)
{
    std::vector<DosePanel> shown;
    // rulesOf throws DataError for a drug with an unreadable rule, so no partial list of panels is
    // returned.
    for (const DoseRule& rule : book.rulesOf(drugCode)) {
        if (!doseRulePassesDocLevel(rule, level)) {
            continue;
        }
        DosePanel panel = panelOf(book, rule, drugName);
        // The content describes the rule itself, as there is no prescribed dose to compare;
        // iPosition keeps its default.
        panel.sContent = describeDoseRule(rule);
        shown.push_back(std::move(panel));
    }
    return numbered(std::move(shown));
}

} // namespace pylo::engine
