#pragma once

#include "reports/ReportModel.h"

class QWidget;

namespace pylo::reports {

// Shows the report in the print preview (from which it can be printed) when
// `preview` is set, else prints it on the default printer. With no printer
// installed the user is told so and may save the report as a PDF file
// instead. Every failure is shown to the user; nothing fails silently.
// Returns when the preview is closed or the job has been handed on.
void RunReport(const ReportDefinition& report, bool preview, QWidget* owner);

// The texts the user is shown when there is no printer.
inline constexpr const char* kNoPrinterQuestion = "没有安装打印机，无法打印。是否将报告保存为PDF文件？";
inline constexpr const char* kPrintFailed = "打印失败，请检查打印机。";
inline constexpr const char* kPdfFailed = "PDF文件保存失败：";

} // namespace pylo::reports
