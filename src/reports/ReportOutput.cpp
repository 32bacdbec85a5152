/*
 * Brings a report to a preview, a printer or a PDF file. runReport lays the report out once, and
 * each route works from that same result. The preview repaints it on request and has its print
 * button rerouted to the code here; without a preview it goes straight to the default printer.
 * Where there is no default printer, both routes offer a PDF file instead. The folder of the last
 * PDF written is stored in the WindowSizeStore file and proposed the next time.
 */
#include "reports/ReportOutput.h"

#include "app/Communit.h"
#include "app/HandlerGuard.h"
#include "app/Prompter.h"
#include "data/DataError.h"
#include "data/SettingsFile.h"
#include "gui/SongFont.h"
#include "reports/ReportFonts.h"
#include "reports/ReportLayout.h"
#include "reports/ReportPainter.h"
#include "reports/WindowSizeStore.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTreeView>

namespace pylo::reports {

namespace {

constexpr std::string_view kSection = "Reports";
constexpr std::string_view kFolderKey = "PdfFolder";

// The layout counts from the paper's corner and already includes the margins, so the printer must
// add none of its own, or everything would shift.
void setUpPrinter(QPrinter& printer, const LaidOutReport& report)
{
    printer.setDocName(report.documentTitle);
    printer.setFullPage(true);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
}

// The settings folder is created first, as it may not exist yet. A DataError is only logged: the
// PDF is already written by then, and all that is lost is the next proposal.
void rememberFolder(const QString& folder)
{
    const QString store = WindowSizeStore::defaultPath();
    try {
        QDir().mkpath(QFileInfo(store).absolutePath());
        data::IniFile file = data::IniFile::loadForUpdate(store.toStdString());
        file.setValue(kSection, kFolderKey, folder.toStdString());
        file.save(store.toStdString());
    } catch (const data::DataError& e) {
        app::WriteErrorLog(std::string_view(e.what()));
    }
}

// The main window's status bar line.
void announce(const QString& text)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* main = qobject_cast<QMainWindow*>(window)) {
            if (auto* bar = main->findChild<QStatusBar*>()) {
                bar->showMessage(text);
                return;
            }
        }
    }
}

// The line of a preview window that says what became of its report: the
// main window's status bar stands behind a maximised preview.
constexpr const char* kPreviewMessage = "lblPreviewMessage";

void announceIn(QWidget* owner, const QString& text)
{
    // The status bar is tried even without an owner. The second place exists only if the owner's
    // top-level window is a preview, as runReport gives that label its name.
    announce(text);
    if (owner == nullptr) {
        return;
    }
    if (auto* line = owner->window()->findChild<QLabel*>(QLatin1String(kPreviewMessage))) {
        line->setText(text);
    }
}

// Names, sizes and dates stand in full: the name takes the room the others leave.
void makeDetailsReadable(QFileDialog& dialog)
{
    // The tree view looked up below exists only in Qt's own dialog, not in a native one.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.resize(860, 520);
    if (auto* view = dialog.findChild<QTreeView*>()) {
        QHeaderView* header = view->header();
        header->setStretchLastSection(false);
        // This sets every column, so the stretch for column 0 has to come after it.
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
}

// Saves the report where the user chooses; the one way a report becomes a PDF file.
void savePdf(const LaidOutReport& report, const QString& fileName, QWidget* owner)
{
    QFileDialog dialog(owner, QStringLiteral("保存为PDF文件"), QString(), QStringLiteral("PDF (*.pdf)"));
    makeDetailsReadable(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.selectFile(proposedPdfPath(fileName, QDateTime::currentDateTime()));
    if (app::prompter().execDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    const QString path = dialog.selectedFiles().constFirst();
    QString error;
    if (!writeReportPdf(report, path, &error)) {
        app::ShowWarning(QString::fromUtf8(kPdfFailed) + path + QStringLiteral(" (") + error + QStringLiteral(")"));
        return;
    }
    // Reached only after a successful write, so a folder that could not be written to is not
    // remembered.
    rememberFolder(QFileInfo(path).absolutePath());
    announceIn(owner, QString::fromUtf8(kPdfWritten) + QDir::toNativeSeparators(path));
}

void offerPdf(const LaidOutReport& report, const QString& fileName, QWidget* owner)
{
    if (app::AskYesNo(QStringLiteral("提示信息"), QString::fromUtf8(kNoPrinterQuestion)) != QMessageBox::Yes) {
        return;
    }
    savePdf(report, fileName, owner);
}

// The preview's print button: the printer when there is one, else the same
// offer to save a PDF file as printing without a preview makes.
void printFromPreview(QPrintPreviewDialog& preview, const LaidOutReport& report, const QString& fileName)
{
    // Asked at each click, so a printer set up while the preview is open is found.
    if (QPrinterInfo::defaultPrinter().isNull()) {
        offerPdf(report, fileName, &preview);
        return;
    }
    // The dialog changes the preview's own printer, the same one that is painted on below.
    QPrintDialog dialog(preview.printer(), &preview);
    if (app::prompter().execDialog(dialog) != QDialog::Accepted) {
        return;
    }
    if (!paintReport(report, *preview.printer())) {
        app::ShowWarning(QString::fromUtf8(kPrintFailed));
        return;
    }
    // The preview closes only after a successful print. After a cancel, a failure or a saved PDF
    // it stays open, which leaves its message line readable.
    preview.accept();
}

void takeOverPrintButton(QPrintPreviewDialog& preview, const LaidOutReport& report, const QString& fileName)
{
    // The action is recognised by its label, so the text is looked up in Qt's own translation
    // context to match in whatever language is loaded. If nothing matches, the button keeps Qt's
    // behaviour.
    const QString print = QCoreApplication::translate("QPrintPreviewDialog", "Print");
    for (QAction* action : preview.findChildren<QAction*>()) {
        if (action->text() == print) {
            // Without this Qt's own print handling would run as well as ours. The new handler
            // holds references to the preview and the report, so both must live for as long as the
            // button can be pressed.
            QObject::disconnect(action, SIGNAL(triggered(bool)), &preview, nullptr);
            QObject::connect(action, &QAction::triggered, &preview, [&preview, &report, fileName] {
                app::runGuarded([&] { printFromPreview(preview, report, fileName); });
            });
        }
    }
}

} // namespace

QString proposedPdfPath(const QString& fileName, const QDateTime& when)
{
    const data::IniFile store = data::IniFile::loadOrEmpty(WindowSizeStore::defaultPath().toStdString());
    QString folder = QString::fromStdString(store.value(kSection, kFolderKey).value_or(std::string()));
    // The remembered folder may have been deleted or be on a drive that is gone. Documents is
    // tried next under the same test, then the home folder. The time in the name, down to the
    // second, keeps successive copies apart.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = QDir::homePath();
    }
    return QDir(folder).filePath(fileName + when.toString(QStringLiteral("_yyyy-MM-dd_HHmmss")) + ".pdf");
}

void runReport(const ReportDefinition& definition, bool preview, QWidget* owner)
{
    // Has to come before the layout, which measures with the fonts in force at that moment.
    gui::installSongSubstitution();
    const LaidOutReport report = layoutReport(definition, FontMeasurer());
    if (preview) {
        // Declared before the dialog and so destroyed after it; the dialog keeps a pointer to this
        // printer.
        QPrinter printer(QPrinter::HighResolution);
        setUpPrinter(printer, report);
        QPrintPreviewDialog dialog(&printer, owner);
        dialog.setWindowTitle(report.documentTitle);
        // Qt may ask for painting repeatedly while the preview is open. The finished layout is
        // painted each time, so page breaks stay the same.
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                         [&report](QPrinter* target) { app::runGuarded([&] { paintReport(report, *target); }); });
        takeOverPrintButton(dialog, report, definition.fileName);
        auto* message = new QLabel(&dialog);
        // announceIn finds the label by this name.
        message->setObjectName(QLatin1String(kPreviewMessage));
        message->setTextInteractionFlags(Qt::TextSelectableByMouse);
        if (auto* layout = qobject_cast<QBoxLayout*>(dialog.layout())) {
            layout->addWidget(message);
        }
        app::prompter().execDialog(dialog);
        return;
    }
    // Without a preview no print dialog appears; the default printer is used as it is.
    const QPrinterInfo printerInfo = QPrinterInfo::defaultPrinter();
    if (printerInfo.isNull()) {
        offerPdf(report, definition.fileName, owner);
        return;
    }
    QPrinter printer(printerInfo, QPrinter::HighResolution);
    setUpPrinter(printer, report);
    if (!paintReport(report, printer)) {
        app::ShowWarning(QString::fromUtf8(kPrintFailed));
    }
}

} // namespace pylo::reports
