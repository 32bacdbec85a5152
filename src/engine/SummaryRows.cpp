/*
 * Flattens the panels of a review into the rows a summary report prints, in two stages. The
 * printedPanelOf overloads copy each kind of panel into the common PrintedPanel, and
 * printedPanelsOf strings these together in screen order. collectPrintRows then sorts them into
 * four row lists by the prefix of the panel name, so the name has to survive the first stage
 * unchanged.
 */
#include "engine/SummaryRows.h"

#include "data/AsciiCase.h"

#include <string_view>

namespace pylo::engine {

namespace {

// The values are matched to the row's fields by position, so their order here must follow the
// order of the fields in InteractionPrintRow. Drug-drug, drug-food and duplicate panels share this
// row form.
data::InteractionPrintRow interactionRow(const PrintedPanel& panel)
{
    return { panel.sDrugName, panel.sRate, panel.sGrade, panel.sDoc, panel.sContent };
}

} // namespace

data::PrintRows collectPrintRows(CheckKind kind, const std::vector<PrintedPanel>& panels)
{
    data::PrintRows rows;
    for (const PrintedPanel& panel : panels) {
        if (data::startsWithIgnoringLetterCase(panel.name, "npld")) {
            rows.drugDrug.push_back(interactionRow(panel));
        } else if (data::startsWithIgnoringLetterCase(panel.name, "nplf")) {
            rows.drugFood.push_back(interactionRow(panel));
        } else if (data::startsWithIgnoringLetterCase(panel.name, "nplp")) {
            // The number and the name share one field: sNumber "3" and sDrugName "X" give "3. X".
            rows.reactions.push_back({ panel.sNumber + ". " + panel.sDrugName,
                                       kind == CheckKind::Single ? std::string() : panel.sParDrugName,
                                       panel.sSymptom });
        } else if (data::startsWithIgnoringLetterCase(panel.name, "npdu")) {
            rows.duplicates.push_back(interactionRow(panel));
        }
    }
    return rows;
}

PrintedPanel printedPanelOf(const InteractionPanel& panel)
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

// Rate, grade, documentation and content stay empty, since the reaction branch of collectPrintRows
// does not read them. In the same way the other two overloads leave the number, the history drug
// and the symptoms empty.
PrintedPanel printedPanelOf(const ReactionPanel& panel)
{
    PrintedPanel printed;
    printed.name = panel.name;
    printed.sNumber = panel.sNumber;
    printed.sDrugName = panel.sDrugName;
    printed.sParDrugName = panel.sParDrugName;
    printed.sSymptom = panel.sSymptom;
    return printed;
}

PrintedPanel printedPanelOf(const DuplicatePanel& panel)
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

// collectPrintRows only appends, so the order within each kind set here is the order of the
// printed rows.
std::vector<PrintedPanel> printedPanelsOf(const Review& review)
{
    std::vector<PrintedPanel> panels;
    for (const InteractionPanel& panel : onScreenOrder(review.drugDrugPanels)) {
        panels.push_back(printedPanelOf(panel));
    }
    for (const InteractionPanel& panel : onScreenOrder(review.drugFoodPanels)) {
        panels.push_back(printedPanelOf(panel));
    }
    for (const ReactionPanel& panel : onScreenOrder(review.reactionPanels)) {
        panels.push_back(printedPanelOf(panel));
    }
    for (const DuplicatePanel& panel : onScreenOrder(review.duplicatePanels)) {
        panels.push_back(printedPanelOf(panel));
    }
    return panels;
}

} // namespace pylo::engine
