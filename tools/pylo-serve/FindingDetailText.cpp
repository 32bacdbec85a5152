/*
 * Finds the panel a name stands for among the four panel lists of a review, has the engine build
 * that kind's detail report from the reference database, and lays the report out as text.
 * Drug-drug and drug-food panels share one layout; reactions and duplicates have their own. The
 * carriage returns in a report's long content become newlines on the way out.
 */
#include "FindingDetailText.h"

#include "engine/DetailTexts.h"
#include "engine/DuplicateDetail.h"

#include <algorithm>

namespace pylo::serve {

namespace {

// The reports break their lines with "\r".
std::string plainLines(std::string text)
{
    std::replace(text.begin(), text.end(), '\r', '\n');
    return text;
}

std::string gradesLine(const std::string& grade, const std::string& rate, const std::string& doc)
{
    return "严重程度：" + grade + "    起效：" + rate + "    文献等级：" + doc;
}

// The result points into the caller's vector, so it holds only while that review is unchanged. Of
// several panels with one name the first is taken.
template<typename Panel> const Panel* panelNamed(const std::vector<Panel>& panels, const std::string& name)
{
    const auto found
        = std::find_if(panels.begin(), panels.end(), [&](const Panel& panel) { return panel.name == name; });
    return found == panels.end() ? nullptr : &*found;
}

// `partner` tells the engine whether the second side is a drug or a food; the layout is the same
// for both.
std::string interactionText(const engine::InteractionPanel& panel, engine::CheckKind kind,
                            engine::InteractionPartner partner, data::ReferenceDatabase& db)
{
    const engine::InteractionDetail report
        = engine::buildInteractionDetail(db, engine::interactionDetailInputOf(panel, kind, partner));
    std::string text = engine::trimReportText(report.caption) + "\n" + report.drug1Title + "  " + report.drug1Class
        + "\n" + report.drug2Title;
    // The class of the second side may be absent or empty; its title then stands alone, without
    // the two separating spaces.
    if (report.drug2Class && !report.drug2Class->empty()) {
        text += "  " + *report.drug2Class;
    }
    return text + "\n" + gradesLine(report.grade, report.rate, report.doc) + "\n\n" + plainLines(report.allContent);
}

} // namespace

// The lists are searched in a fixed order, drug-drug, drug-food, reactions, duplicates, so a name
// that occurred in two of them would get the report of the earlier one.
std::string findingDetailText(const engine::Review& review, const std::string& panelName, data::ReferenceDatabase& db)
{
    const engine::CheckKind kind = review.iCheckKind;
    if (const auto* panel = panelNamed(review.drugDrugPanels, panelName)) {
        return interactionText(*panel, kind, engine::InteractionPartner::Drug, db);
    }
    if (const auto* panel = panelNamed(review.drugFoodPanels, panelName)) {
        return interactionText(*panel, kind, engine::InteractionPartner::Food, db);
    }
    if (const auto* panel = panelNamed(review.reactionPanels, panelName)) {
        const engine::ReactionDetail report
            = engine::buildReactionDetail(db, engine::reactionDetailInputOf(*panel, kind));
        std::string text = engine::trimReportText(report.caption) + "\n审查药品：" + report.rcDrug;
        // The line about the history's drug is left out when the report names none.
        if (!report.parDrug.empty()) {
            text += "\n过敏史药品：" + report.parDrug;
        }
        return text + "\n症状：" + engine::trimReportText(report.symptoms) + "\n\n" + plainLines(report.allContent);
    }
    if (const auto* panel = panelNamed(review.duplicatePanels, panelName)) {
        const engine::DuplicateDetail report = engine::buildDuplicateDetail(db, *panel, kind);
        std::string text = engine::trimReportText(report.caption) + "\n" + report.drug1;
        if (!report.drug2.empty()) {
            text += " 和 " + report.drug2;
        }
        return text + "\n" + report.kind + "：" + report.shared + "\n"
            + gradesLine(report.sGrade, report.sRate, report.sDoc) + "\n\n" + plainLines(report.allContent);
    }
    // No list has the name.
    return {};
}

} // namespace pylo::serve
