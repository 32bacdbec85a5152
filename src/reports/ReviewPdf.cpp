/*
 * Makes the PDF straight from a review, without the staging tables: the summary definition is
 * built with today's date, laid out with a FontMeasurer and passed to writeReportPdf, whose reason
 * for a failure becomes the returned string.
 */
#include "reports/ReviewPdf.h"

#include "engine/ReviewRecords.h"
#include "gui/SongFont.h"
#include "reports/ReportBuilder.h"
#include "reports/ReportFonts.h"
#include "reports/ReportLayout.h"
#include "reports/ReportPainter.h"
#include "reports/SummaryReports.h"

namespace pylo::reports {

std::string writeReviewSummaryPdf(const engine::Review& review, const std::string& path, data::AtomicFile::Watch watch)
{
    gui::installSongSubstitution();
    const ReportDefinition definition = summaryReportOf(review, shortDate(QDate::currentDate()));
    QString error;
    if (!writeReportPdf(layoutReport(definition, FontMeasurer()), QString::fromStdString(path), &error,
                        std::move(watch))) {
        return error.toStdString();
    }
    return {};
}

} // namespace pylo::reports
