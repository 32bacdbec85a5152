#pragma once

#include "reports/ReportModel.h"

class QDateTime;
class QString;
class QWidget;

namespace pylo::reports {

// Shows the report in the print preview (from which it can be printed) when
// `preview` is set, else prints it on the default printer. With no printer
// installed the user is told so and may save the report as a PDF file
// instead; the preview's print button does the same. Every failure is shown
// to the user; nothing fails silently.
// Returns when the preview is closed or the job has been handed on.
void runReport(const ReportDefinition& report, bool preview, QWidget* owner);

// Where a saved copy of the report is proposed: the folder a report was last
// saved in (else the documents folder), under its name and the time, e.g.
// "单药审查报告摘要_2026-12-15_093012.pdf".
QString proposedPdfPath(const QString& fileName, const QDateTime& when);

// The texts the user is shown when there is no printer.
inline constexpr const char* kNoPrinterQuestion = "没有安装打印机，无法打印。是否将报告保存为PDF文件？";
inline constexpr const char* kPrintFailed = "打印失败，请检查打印机。";
inline constexpr const char* kPdfFailed = "PDF文件保存失败：";
inline constexpr const char* kPdfWritten = "报告已保存为PDF文件：";

} // namespace pylo::reports
