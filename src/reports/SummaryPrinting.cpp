#include "reports/SummaryPrinting.h"

#include "app/Communit.h"
#include "data/DataError.h"
#include "engine/GradingTexts.h"
#include "engine/SummaryRows.h"
#include "reports/ReportBuilder.h"
#include "reports/ReportOutput.h"
#include "reports/SummaryReports.h"

#include <QObject>
#include <QVariant>

namespace pylo::reports {

namespace {

std::string text(const QObject& panel, const char* name)
{
    return panel.property(name).toString().toStdString();
}

engine::PrintedPanel printedPanel(const QObject& panel)
{
    engine::PrintedPanel printed;
    printed.name = panel.objectName().toStdString();
    printed.sDrugName = text(panel, "sDrugName");
    printed.sRate = text(panel, "sRate");
    printed.sGrade = text(panel, "sGrade");
    printed.sDoc = text(panel, "sDoc");
    printed.sContent = text(panel, "sContent");
    printed.sParDrugName = text(panel, "sParDrugName");
    printed.sSymptom = text(panel, "sSymptom");
    return printed;
}

} // namespace

SummaryStaging::SummaryStaging(data::WorkDatabase& work)
    : m_staging(work)
{
}

bool SummaryStaging::ClearPrintTable(const char* name)
{
    return m_staging.ClearPrintTable(name);
}

void SummaryStaging::StagePanels(engine::CheckKind kind, const std::vector<const QObject*>& panels)
{
    std::vector<engine::PrintedPanel> printed;
    printed.reserve(panels.size());
    for (const QObject* panel : panels) {
        if (panel != nullptr) {
            printed.push_back(printedPanel(*panel));
        }
    }
    const data::PrintRows rows = engine::CollectPrintRows(kind, printed);
    for (const auto& row : rows.drugDrug) {
        StageDDRow(row);
    }
    for (const auto& row : rows.drugFood) {
        StageDFRow(row);
    }
    for (const auto& row : rows.reactions) {
        StageParRow(row);
    }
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

ReportDefinition StageSummaryReport(const SummaryPrintJob& job)
{
    const QString level = QString::fromStdString(engine::GetDocLevelName(job.iDocLevel));
    SummaryStaging staging(job.work);
    staging.ClearPrintTable("tmp_ddprt");
    staging.ClearPrintTable("tmp_dfprt");
    staging.ClearPrintTable("tmp_parprt");
    std::vector<const QObject*> panels = job.slbBox1;
    panels.insert(panels.end(), job.slbBox2.begin(), job.slbBox2.end());
    panels.insert(panels.end(), job.slbBox3.begin(), job.slbBox3.end());
    staging.StagePanels(job.iCheckKind, panels);

    const data::PrintRows rows = data::PrintStaging(job.work).readRows();
    const QString date = ShortDate(QDate::currentDate());
    if (job.iCheckKind == engine::CheckKind::Single) {
        return TfrmQrSmrySgl(job.iDDCount, job.iDFCount, job.iParCount, level, rows, date).qrpMain();
    }
    return TfrmQrSmryMx(job.iDDCount, job.iDFCount, job.iParCount, level, rows, date).qrpMain();
}

void btnPrintClick(const SummaryPrintJob& job)
{
    if (job.iDDCount == 0 && job.iDFCount == 0 && job.iParCount == 0) {
        return;
    }
    try {
        ReportDefinition report;
        {
            app::WaitCursor wait;
            report = StageSummaryReport(job);
        }
        RunReport(report, job.preview, job.owner);
    } catch (const std::exception& e) {
        app::WriteErrorLog(std::string("btnPrintClick(): ") + e.what());
    }
}

} // namespace pylo::reports
