#pragma once

#include "data/PrintStaging.h"
#include "engine/ReviewRecords.h"
#include "engine/SummaryRows.h"
#include "reports/ReportModel.h"

#include <QString>
#include <vector>

class QWidget;

namespace pylo::data {
class WorkDatabase;
}

namespace pylo::reports {

// What the result window's print button hands over: the review's state and
// the findings of its four scroll boxes, each box top to bottom.
struct SummaryPrintJob
{
    data::WorkDatabase& work;
    engine::CheckKind iCheckKind = engine::CheckKind::Group;
    int iDocLevel = 0;
    int iDDCount = 0;
    int iDFCount = 0;
    int iParCount = 0;
    std::vector<engine::InteractionPanel> slbBox1; // drug with drug
    std::vector<engine::InteractionPanel> slbBox2; // drug with food
    std::vector<engine::ReactionPanel> slbBox3;
    QWidget* owner = nullptr;
    bool preview = true; // bPreView
    int iDupCount = 0;
    std::vector<engine::DuplicatePanel> slbBox4; // duplicate therapy
};

// The staging half of the print: empties the four staging tables and copies
// the findings into them, each statement in a transaction of its own.
class SummaryStaging
{
public:
    explicit SummaryStaging(data::WorkDatabase& work);

    bool ClearPrintTable(const char* name);
    // Stages the rows of the findings and returns them; throws DataError when a
    // row cannot be written, since the report would then miss it.
    data::PrintRows StagePanels(engine::CheckKind kind, const std::vector<engine::PrintedPanel>& panels);
    bool StageDDRow(const data::InteractionPrintRow& row);
    bool StageDFRow(const data::InteractionPrintRow& row);
    bool StageParRow(const data::ReactionPrintRow& row);
    bool StageDupRow(const data::InteractionPrintRow& row);

private:
    data::PrintStaging m_staging;
};

// Stages the panels and builds the summary report from the staging tables
// (group or single review layout). Throws DataError when a table cannot be
// emptied, written or read, or does not then hold exactly the panels' rows.
// A single review's report names its drug, `reviewedDrug`, in the page header.
ReportDefinition stageSummaryReport(const SummaryPrintJob& job, const QString& reviewedDrug = {});

// The print button: nothing when every count is 0; else stages, builds and
// previews or prints the summary with the busy cursor shown while it works.
// A failure is written to the error log and shown, and nothing is printed;
// it never escapes.
void btnPrintClick(const SummaryPrintJob& job, const QString& reviewedDrug = {});

} // namespace pylo::reports
