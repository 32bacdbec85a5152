#pragma once

#include "data/PrintStaging.h"
#include "engine/ReviewRecords.h"

#include <string>
#include <vector>

namespace pylo::engine {

// The texts of one result panel that a summary report prints. The panel's
// name ("npld…", "nplf…", "nplp…", "npdu…") tells its kind.
struct PrintedPanel
{
    std::string name;
    std::string sNumber;
    std::string sDrugName;
    std::string sRate;
    std::string sGrade;
    std::string sDoc;
    std::string sContent;
    std::string sParDrugName;
    std::string sSymptom;
};

// The staging rows of the panels, visited in the order given (the four tabs,
// each top to bottom). An adverse-reaction row carries the number its panel
// shows, so that paper and screen agree; a single review prints no history
// drug. Other names are skipped.
data::PrintRows collectPrintRows(CheckKind kind, const std::vector<PrintedPanel>& panels);

// The texts of one finding that the summary prints.
PrintedPanel printedPanelOf(const InteractionPanel& panel);
PrintedPanel printedPanelOf(const ReactionPanel& panel);
PrintedPanel printedPanelOf(const DuplicatePanel& panel);

// The panels of a review in the order the result window shows them.
std::vector<PrintedPanel> printedPanelsOf(const Review& review);

} // namespace pylo::engine
