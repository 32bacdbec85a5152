#pragma once

#include "reports/ReportModel.h"

#include <QDate>

namespace pylo::reports {

// The title every report gives its print job.
inline const QString kReportDocumentTitle = QStringLiteral("药物相互作用和不良反应(PYLO)报告摘要");

// The date as the reports print it: the system's short date format.
QString shortDate(const QDate& date);

// Small helpers for writing band layouts: positions in millimetres.
ReportFont songFont(double pointSize = 9.0, bool bold = false);
ReportText label(double left, double top, const QString& text, const ReportFont& font = songFont());
// A text that wraps to `width` and pushes its band down.
ReportText growingText(double left, double top, double width, const QString& text, const ReportFont& font = songFont());

// The page footer of every report: disclaimer, print date and page number.
struct FooterPlacement
{
    double height;
    double lineLeft;
    double lineTop;
    double lineLength;
    double dateCaptionLeft;
    double dateLeft;
    double dateTop;
    double pageCaptionLeft;
    double pageCaptionTop;
    double pageNumberLeft;
    double pageNumberTop;
    double pageUnitLeft;
    double pageUnitTop;
};
ReportBand pageFooter(const FooterPlacement& placement);

} // namespace pylo::reports
