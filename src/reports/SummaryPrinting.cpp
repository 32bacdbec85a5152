/*
 * Copies the findings on screen into the print staging tables and builds the summary from what is
 * read back. btnPrintClick calls stageSummaryReport, which empties the four tables, joins the four
 * boxes into one list of panels, stages their rows and compares them with the tables before a
 * report is made. The emptying has to come first, as rows left from an earlier print would make
 * that comparison fail. Errors travel up as exceptions and end in btnPrintClick.
 */
#include "reports/SummaryPrinting.h"

#include "app/Communit.h"
#include "data/DataError.h"
#include "engine/GradingTexts.h"
#include "reports/ReportBuilder.h"
#include "reports/ReportOutput.h"
#include "reports/SummaryReports.h"

namespace pylo::reports {

SummaryStaging::SummaryStaging(data::WorkDatabase& work)
    : m_staging(work)
{
}

bool SummaryStaging::ClearPrintTable(const char* name)
{
    return m_staging.ClearPrintTable(name);
}

data::PrintRows SummaryStaging::StagePanels(engine::CheckKind kind, const std::vector<engine::PrintedPanel>& panels)
{
    const data::PrintRows rows = engine::collectPrintRows(kind, panels);
    // Turns a false from a staging call into an exception, so the first row that cannot be written
    // ends the staging and the message names its table.
    const auto staged = [](bool done, const char* table) {
        if (!done) {
            throw data::DataError(std::string("a row could not be written to ") + table);
        }
    };
    for (const auto& row : rows.drugDrug) {
        staged(StageDDRow(row), "tmp_ddprt");
    }
    for (const auto& row : rows.drugFood) {
        staged(StageDFRow(row), "tmp_dfprt");
    }
    for (const auto& row : rows.reactions) {
        staged(StageParRow(row), "tmp_parprt");
    }
    for (const auto& row : rows.duplicates) {
        staged(StageDupRow(row), "tmp_dupprt");
    }
    return rows;
}

bool SummaryStaging::StageDDRow(const data::InteractionPrintRow& row)
{
    return m_staging.StageDDRow(row);
}

bool SummaryStaging::StageDFRow(const data::InteractionPrintRow& row)
{
    return m_staging.StageDFRow(row);
}

bool SummaryStaging::StageParRow(const data::ReactionPrintRow& row)
{
    return m_staging.StageParRow(row);
}

bool SummaryStaging::StageDupRow(const data::InteractionPrintRow& row)
{
    return m_staging.StageDupRow(row);
}

ReportDefinition stageSummaryReport(const SummaryPrintJob& job, const QString& reviewedDrug)
{
    const QString level = QString::fromStdString(engine::GetDocLevelName(job.iDocLevel));
    SummaryStaging staging(job.work);
    for (const char* table : { "tmp_ddprt", "tmp_dfprt", "tmp_parprt", "tmp_dupprt" }) {
        if (!staging.ClearPrintTable(table)) {
            throw data::DataError(std::string(table) + " could not be emptied");
        }
    }
    std::vector<engine::PrintedPanel> panels;
    // Drug-drug and drug-food findings share one panel type, so one loop takes both boxes; going
    // through pointers avoids copying the vectors.
    for (const auto* box : { &job.slbBox1, &job.slbBox2 }) {
        for (const engine::InteractionPanel& finding : *box) {
            panels.push_back(engine::printedPanelOf(finding));
        }
    }
    for (const engine::ReactionPanel& finding : job.slbBox3) {
        panels.push_back(engine::printedPanelOf(finding));
    }
    for (const engine::DuplicatePanel& finding : job.slbBox4) {
        panels.push_back(engine::printedPanelOf(finding));
    }
    const data::PrintRows staged = staging.StagePanels(job.iCheckKind, panels);

    // The report prints what the tables hold: it must be what the screen shows.
    const data::PrintRows rows = data::PrintStaging(job.work).readRows();
    // With three drug-drug rows staged and two read back, for instance, the print stops here.
    if (rows != staged) {
        throw data::DataError("the print staging tables do not hold the findings on screen");
    }
    const QString date = shortDate(QDate::currentDate());
    if (job.iCheckKind == engine::CheckKind::Single) {
        // qrpMain() refers into the temporary report object; returning by value copies the
        // definition before that object is gone. The counts printed are the job's, not the number
        // of rows read.
        return TfrmQrSmrySgl(job.iDDCount, job.iDFCount, job.iParCount, level, rows, date, reviewedDrug, job.iDupCount)
            .qrpMain();
    }
    return TfrmQrSmryMx(job.iDDCount, job.iDFCount, job.iParCount, level, rows, date, job.iDupCount).qrpMain();
}

void btnPrintClick(const SummaryPrintJob& job, const QString& reviewedDrug)
{
    if (job.iDDCount == 0 && job.iDFCount == 0 && job.iParCount == 0 && job.iDupCount == 0) {
        return;
    }
    try {
        ReportDefinition report;
        {
            // The inner block ends the busy cursor before runReport, which may stay open in the
            // preview for long.
            app::WaitCursor wait;
            report = stageSummaryReport(job, reviewedDrug);
        }
        runReport(report, job.preview, job.owner);
    } catch (const std::exception& e) {
        // Nothing is printed: a summary that disagrees with the screen is worse than none.
        app::WriteErrorLog(std::string("btnPrintClick(): ") + e.what() + "; the summary was not printed");
    }
}

} // namespace pylo::reports
