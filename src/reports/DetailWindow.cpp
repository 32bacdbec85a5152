/*
 * Builds the frame the detail windows share: a tab control above a strip with a print and a return
 * button. Derived windows call addTab for each page, place labels in the returned header with
 * addLabel and append memos with addMemo. Text enters memos through setMemoText and leaves through
 * memoText, which convert between the "\r" line ends of the data and the "\n" of Qt. The print
 * button ends in the derived class's BitBtn1Click.
 */
#include "reports/DetailWindow.h"

#include "app/HandlerGuard.h"
#include "data/GbkCodec.h"
#include "gui/SongFont.h"
#include "reports/ButtonStrip.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace pylo::reports {

DetailWindow::DetailWindow(QWidget* owner, bool preview)
    : QDialog(owner)
    , m_preview(preview)
{
    setFont(gui::songFont());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    setMinimumSize(558, 340);
    resize(558, 340);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));

    auto* print = new QPushButton(QStringLiteral("打印[&P]"));
    print->setObjectName(QStringLiteral("BitBtn1"));
    print->setIcon(printIcon());
    print->setAutoDefault(false);
    auto* back = new QPushButton(QStringLiteral("返回[&B]"));
    back->setObjectName(QStringLiteral("BitBtn2"));
    back->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    // Enter triggers the return button; print has auto-default off, so gaining focus does not make
    // it the default.
    back->setDefault(true);
    BitBtn1 = print;
    BitBtn2 = back;
    // BitBtn1Click is pure virtual here. The call is made on the click, after construction, and so
    // reaches the derived class.
    connect(print, &QPushButton::clicked, this, [this] { app::runGuarded([this] { BitBtn1Click(); }); });
    connect(back, &QPushButton::clicked, this, [this] { app::runGuarded([this] { accept(); }); });
    QWidget* strip = makeButtonStrip(this, print, back, 5);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PageControl1, 1);
    layout->addWidget(strip);
}

void DetailWindow::setVisible(bool visible)
{
    // The report lies exactly over the window it was opened from, so that no
    // second row of buttons shows beneath it.
    if (visible && !isVisible() && parentWidget() != nullptr) {
        // Size and state are set before QDialog::setVisible. With no visible owner window the size
        // from the constructor stays.
        const QWidget* over = parentWidget()->window();
        if (over->isMaximized()) {
            setWindowState(windowState() | Qt::WindowMaximized);
        } else if (over->isVisible()) {
            setGeometry(over->geometry());
        }
    }
    QDialog::setVisible(visible);
}

// The header goes into the page's layout first, so whatever a caller adds later lies below it. The
// caller receives the header through the pointer, which must not be null.
QWidget* DetailWindow::addTab(const QString& objectName, const QString& caption, int headerHeight, QWidget** header)
{
    auto* tab = new QWidget;
    tab->setObjectName(objectName);
    auto* layout = new QVBoxLayout(tab);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    *header = new QWidget(tab);
    (*header)->setFixedHeight(headerHeight);
    layout->addWidget(*header);
    PageControl1->addTab(tab, caption);
    return tab;
}

QLabel* DetailWindow::addLabel(QWidget* parent, const QString& objectName, int left, int top, const QString& text,
                               bool bold)
{
    // Plain text: names and texts from the data are never read as markup.
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->move(left, top);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    // No layout manages these labels, so each must be sized here, after the font is set, or bold
    // text could be cut off.
    label->adjustSize();
    return label;
}

QPlainTextEdit* DetailWindow::addMemo(QWidget* parent, const QString& objectName)
{
    auto* memo = new QPlainTextEdit(parent);
    memo->setObjectName(objectName);
    memo->setReadOnly(true);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // On a page from addTab the memo takes the height left under the header; a parent without a
    // layout leaves placing to the caller.
    if (parent->layout() != nullptr) {
        parent->layout()->addWidget(memo);
    }
    return memo;
}

void setMemoText(QPlainTextEdit* memo, const QString& text)
{
    QString lines = text;
    // Pairs go first: replacing single "\r" first would turn "a\r\nb" into "a\n\nb", with a blank
    // line added.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    memo->setPlainText(lines);
}

QString memoText(const QPlainTextEdit* memo)
{
    QString text = memo->toPlainText();
    text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    return text;
}

int gbkByteLength(const QString& text)
{
    // The codec is kept per thread and reused between calls. A Chinese character counts 2 bytes
    // and an ASCII letter 1, so "阿司匹林" gives 8.
    thread_local data::GbkCodec codec;
    return static_cast<int>(codec.byteLength(text.toStdString()));
}

} // namespace pylo::reports
