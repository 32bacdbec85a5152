#include "reports/ReportOutput.h"

#include "app/Communit.h"
#include "app/Prompter.h"
#include "reports/ReportFonts.h"
#include "reports/ReportLayout.h"
#include "reports/ReportPainter.h"

#include <QFileDialog>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace pylo::reports {

namespace {

void setUpPrinter(QPrinter& printer, const LaidOutReport& report)
{
    printer.setDocName(report.documentTitle);
    printer.setFullPage(true);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
}

void offerPdf(const LaidOutReport& report, QWidget* owner)
{
    if (app::AskYesNo(QStringLiteral("提示信息"), QString::fromUtf8(kNoPrinterQuestion)) != QMessageBox::Yes) {
        return;
    }
    QFileDialog dialog(owner, QStringLiteral("保存为PDF文件"), QString(), QStringLiteral("PDF (*.pdf)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.selectFile(QStringLiteral("PyloReport.pdf"));
    if (app::prompter().execDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    const QString path = dialog.selectedFiles().constFirst();
    QString error;
    if (!WriteReportPdf(report, path, &error)) {
        app::ShowWarning(QString::fromUtf8(kPdfFailed) + path + QStringLiteral(" (") + error + QStringLiteral(")"));
    }
}

} // namespace

void RunReport(const ReportDefinition& definition, bool preview, QWidget* owner)
{
    installSongSubstitution();
    const LaidOutReport report = LayoutReport(definition, FontMeasurer());
    if (preview) {
        QPrinter printer(QPrinter::HighResolution);
        setUpPrinter(printer, report);
        QPrintPreviewDialog dialog(&printer, owner);
        dialog.setWindowTitle(report.documentTitle);
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                         [&report](QPrinter* target) { PaintReport(report, *target); });
        app::prompter().execDialog(dialog);
        return;
    }
    const QPrinterInfo printerInfo = QPrinterInfo::defaultPrinter();
    if (printerInfo.isNull()) {
        offerPdf(report, owner);
        return;
    }
    QPrinter printer(printerInfo, QPrinter::HighResolution);
    setUpPrinter(printer, report);
    if (!PaintReport(report, printer)) {
        app::ShowWarning(QString::fromUtf8(kPrintFailed));
    }
}

} // namespace pylo::reports
