#include "engine/SummaryRows.h"

#include <cctype>
#include <string_view>

namespace pylo::engine {

namespace {

bool hasKind(const std::string& name, std::string_view kind)
{
    if (name.size() < kind.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kind.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(name[i])) != kind[i]) {
            return false;
        }
    }
    return true;
}

data::InteractionPrintRow interactionRow(const PrintedPanel& panel)
{
    return { panel.sDrugName, panel.sRate, panel.sGrade, panel.sDoc, panel.sContent };
}

} // namespace

data::PrintRows CollectPrintRows(CheckKind kind, const std::vector<PrintedPanel>& panels)
{
    data::PrintRows rows;
    for (const PrintedPanel& panel : panels) {
        if (hasKind(panel.name, "npld")) {
            rows.drugDrug.push_back(interactionRow(panel));
        } else if (hasKind(panel.name, "nplf")) {
            rows.drugFood.push_back(interactionRow(panel));
        } else if (hasKind(panel.name, "nplp")) {
            rows.reactions.push_back({ panel.sNumber + ". " + panel.sDrugName,
                                       kind == CheckKind::Single ? std::string() : panel.sParDrugName,
                                       panel.sSymptom });
        }
    }
    return rows;
}

PrintedPanel PrintedPanelOf(const InteractionPanel& panel)
{
    PrintedPanel printed;
    printed.name = panel.name;
    printed.sDrugName = panel.sDrugName;
    printed.sRate = panel.sRate;
    printed.sGrade = panel.sGrade;
    printed.sDoc = panel.sDoc;
    printed.sContent = panel.sContent;
    return printed;
}

PrintedPanel PrintedPanelOf(const ReactionPanel& panel)
{
    PrintedPanel printed;
    printed.name = panel.name;
    printed.sNumber = panel.sNumber;
    printed.sDrugName = panel.sDrugName;
    printed.sParDrugName = panel.sParDrugName;
    printed.sSymptom = panel.sSymptom;
    return printed;
}

std::vector<PrintedPanel> PrintedPanelsOf(const Review& review)
{
    std::vector<PrintedPanel> panels;
    for (const InteractionPanel& panel : OnScreenOrder(review.drugDrugPanels)) {
        panels.push_back(PrintedPanelOf(panel));
    }
    for (const InteractionPanel& panel : OnScreenOrder(review.drugFoodPanels)) {
        panels.push_back(PrintedPanelOf(panel));
    }
    for (const ReactionPanel& panel : OnScreenOrder(review.reactionPanels)) {
        panels.push_back(PrintedPanelOf(panel));
    }
    return panels;
}

} // namespace pylo::engine
