#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPlainTextEdit;
class QTabWidget;
class QWidget;

namespace pylo::reports {

// What the detail windows share: a dialog that starts at 558 × 340, over
// the window it was opened from, and may grow; a tab control
// above a bottom strip holding "打印[&P]" (BitBtn1) and "返回[&B]" (BitBtn2).
class DetailWindow : public QDialog
{
    Q_OBJECT

public:
    DetailWindow(QWidget* owner, bool preview);

    QTabWidget* PageControl1;
    QWidget* BitBtn1;
    QWidget* BitBtn2;

    // Copies tab 1's header to the other tabs; runs just before the window shows.
    virtual void FormShow() = 0;
    // Prints what the window shows.
    virtual void BitBtn1Click() = 0;

    void setVisible(bool visible) override;

protected:
    QWidget* addTab(const QString& objectName, const QString& caption, int headerHeight, QWidget** header);
    QLabel* addLabel(QWidget* parent, const QString& objectName, int left, int top, const QString& text,
                     bool bold = false);
    QPlainTextEdit* addMemo(QWidget* parent, const QString& objectName);

    bool m_preview;
};

// Shows a text whose lines end in "\r" in a memo.
void setMemoText(QPlainTextEdit* memo, const QString& text);
// The memo's text with "\r" line ends, as the reports take it.
QString memoText(const QPlainTextEdit* memo);
// Bytes of the text's GBK form.
int gbkByteLength(const QString& text);

} // namespace pylo::reports
