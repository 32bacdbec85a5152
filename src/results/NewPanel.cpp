/*
 * Lays out a finding as a title row, a row of three grading captions with their values, and a
 * framed read-only memo for the warning text. Callers fill the stored fields; showTexts then hands
 * them, or empty strings, to the setters, which write the labels and put each grading on its badge
 * by code. The setters call ensureChildren first, so they also work on a panel whose children were
 * deferred. A resize runs PanelBase's relayout and then placeContent, which fits the memo to the
 * new width.
 */
#include "results/NewPanel.h"

#include "engine/GradingColours.h"
#include "reports/GradingBadge.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <algorithm>

namespace pylo::results {

// Building starts here and not in PanelBase's constructor, because a virtual call made there would
// not reach this class's buildChildren.
TNewPanel::TNewPanel(QWidget* parent, Children children)
    : PanelBase(parent, 70)
{
    if (children == Children::Now) {
        ensureChildren();
    }
}

void TNewPanel::buildChildren()
{
    const QFont regular = houseFont(false);
    const QFont bold = houseFont(true);

    // The width of 4 is provisional: showText sizes an unwrapped label to its text.
    lblDetailLink = addLabel("lblDetailLink", 434, 6, 4, QStringLiteral("详细信息>>>"), &regular);
    lblDetailLink->setToolTip(QStringLiteral("点击查看详细信息"));
    wireClick(lblDetailLink);
    follow(lblDetailLink, Follow::RightEdge);

    lblPairName = addLabel("lblPairName", 34, 6, 127, QStringLiteral("1. 地高辛和红霉素"), &bold);
    setTextColour(lblPairName, clBlue);
    wireDblClick(lblPairName);

    const auto caption = [&](const char* name, int left, const QString& text, const QString& hint) {
        QLabel* label = addLabel(name, left, 24, 60, text, &bold);
        setTextColour(label, clWindowText());
        label->setCursor(Qt::ArrowCursor);
        label->setToolTip(hint);
        wireDblClick(label);
        return label;
    };
    lblRateCaption = caption("lblRateCaption", 54, QStringLiteral("反应快慢："), QStringLiteral("1.速现\n2.迟现"));
    lblGradeCaption = caption("lblGradeCaption", 182, QStringLiteral("严重程度："),
                              QStringLiteral("1.严  重\n2.中  等\n3.轻  微\n4.无报道"));
    lblDocCaption = caption("lblDocCaption", 322, QStringLiteral("确证水平："),
                            QStringLiteral("1.确证,已充分证实    \n2.确证,未充分证实    \n3.基本确证,未充分证实\n"
                                           "4.不确定,但有研究依据\n5.不确定,仅见报道    "));

    // The values take the panel's font and show the panel's hint.
    const auto value = [&](const char* name, int left) {
        QLabel* label = addLabel(name, left, 24, 24, QString(), nullptr);
        wireDblClick(label);
        return label;
    };
    lblRateValue = value("lblRateValue", 114);
    lblGradeValue = value("lblGradeValue", 242);
    lblDocValue = value("lblDocValue", 382);
    // Wider, the gradings spread over the width, each value beside its caption.
    for (QLabel* gradingCaption : { lblRateCaption, lblGradeCaption, lblDocCaption }) {
        follow(gradingCaption, Follow::Spread);
    }
    // Captions are registered before values because relayout walks the placements in order and
    // sets a value beside its caption's new place. On a panel 1090 wide the caption at 54 moves to
    // 108 and its value from 114 to 168.
    follow(lblRateValue, Follow::Spread, lblRateCaption);
    follow(lblGradeValue, Follow::Spread, lblGradeCaption);
    follow(lblDocValue, Follow::Spread, lblDocCaption);

    sbxContent = new QFrame(this);
    sbxContent->setObjectName(QStringLiteral("sbxContent"));
    sbxContent->setFrameShape(QFrame::NoFrame);
    sbxContent->setGeometry(10, 42, contentWidth(), 25);

    mmoContent = new QPlainTextEdit(sbxContent);
    mmoContent->setObjectName(QStringLiteral("mmoContent"));
    mmoContent->setFrameShape(QFrame::NoFrame);
    mmoContent->setGeometry(0, 0, contentWidth(), 25);
    mmoContent->setReadOnly(true);
    mmoContent->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mmoContent->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without a document margin the text starts at the memo's own edge, so m_contentIndent alone
    // decides where it begins.
    mmoContent->document()->setDocumentMargin(0);
    QPalette memoPalette = mmoContent->palette();
    // The memo fills its background with the Base role; it gets the panel's Button colour as it is
    // when the children are built.
    memoPalette.setColor(QPalette::Base, palette().color(QPalette::Button));
    mmoContent->setPalette(memoPalette);
    // The cursor the panel has when made, before the window gives it the hand.
    mmoContent->viewport()->setCursor(Qt::ArrowCursor);
    // A scroll area's mouse and wheel events arrive at its viewport, so the viewport is wired and
    // not the memo. PanelBase::eventFilter also knows a memo by the viewport's parent.
    wireDblClick(mmoContent->viewport());
}

// The lower bound is 472 (510 - 38), reached at the panel's minimum width.
int TNewPanel::contentWidth() const
{
    // 507 on a panel of the design width; the warning text takes what the window gives.
    return std::max(kMinimumWidth - 38, width() - 38);
}

void TNewPanel::resizeEvent(QResizeEvent* event)
{
    PanelBase::resizeEvent(event);
    // A deferred panel can be resized before it has a frame to place; buildChildren later takes
    // the width of that moment.
    if (sbxContent != nullptr) {
        placeContent();
    }
}

// Blanking passes empty strings and leaves the fields alone, so a later MyVisible(true) brings the
// texts back. The badges get the stored codes of grading either way.
void TNewPanel::showTexts(bool show)
{
    SetDrugName(show ? sDrugName : QString());
    SetRate(show ? sRate : QString());
    SetGrade(show ? sGrade : QString());
    SetDocLevel(show ? sDoc : QString());
    SetContent(show ? sContent : QString());
}

// Copies the stored fields and not the label texts, so the finding is complete even while the
// panel is blank or unbuilt.
engine::InteractionPanel TNewPanel::interactionFinding() const
{
    engine::InteractionPanel finding;
    finding.name = objectName().toStdString();
    finding.sDrugName = sDrugName.toStdString();
    finding.sRate = sRate.toStdString();
    finding.sGrade = sGrade.toStdString();
    finding.sDoc = sDoc.toStdString();
    finding.grading = grading;
    finding.sContent = sContent.toStdString();
    finding.iParam1 = iParam1;
    finding.iParam2 = iParam2;
    finding.sParam1 = sParam1.toStdString();
    finding.sParam2 = sParam2.toStdString();
    return finding;
}

void TNewPanel::SetDrugName(const QString& text)
{
    ensureChildren();
    showText(lblPairName, text);
}

// The badge code comes from grading and is not worked out from the text, so grading must be set
// before the texts are shown.
void TNewPanel::SetRate(const QString& text)
{
    ensureChildren();
    showText(lblRateValue, text);
    SetRateColor(static_cast<int>(grading.onset));
}

void TNewPanel::SetGrade(const QString& text)
{
    ensureChildren();
    showText(lblGradeValue, text);
    SetGradeColor(static_cast<int>(grading.severity));
}

void TNewPanel::SetDocLevel(const QString& text)
{
    ensureChildren();
    showText(lblDocValue, text);
    SetDocColor(static_cast<int>(grading.documentation));
}

void TNewPanel::SetContent(const QString& text)
{
    ensureChildren();
    // A lone carriage return breaks a line as a line feed does.
    QString lines = text;
    // The pair goes first: replacing lone carriage returns before it would turn one line break
    // into two.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // The blanks that open a warning indent all of its wrapped lines alike,
    // not the first one alone.
    qsizetype blanks = 0;
    while (blanks < lines.size() && lines.at(blanks) == QLatin1Char(' ')) {
        ++blanks;
    }
    // The blanks become a left offset in pixels and are cut from the text. Two leading blanks give
    // an offset two blanks wide; empty text gives 0.
    m_contentIndent = mmoContent->fontMetrics().horizontalAdvance(QString(blanks, QLatin1Char(' ')));
    mmoContent->setPlainText(lines.mid(blanks));
    placeContent();
}

// The indent is taken off the width as well, so the memo still ends at the frame's right edge:
// with 507 and an indent of 12 it starts at 12 and is 495 wide.
void TNewPanel::placeContent()
{
    sbxContent->resize(contentWidth(), sbxContent->height());
    mmoContent->setGeometry(m_contentIndent, 0, contentWidth() - m_contentIndent, mmoContent->height());
}

// Changes the badge alone and leaves both the text and the stored grading as they are; the result
// is true for every code.
bool TNewPanel::SetRateColor(int code)
{
    ensureChildren();
    reports::showGradingBadge(lblRateValue, engine::gradingColourOf(static_cast<engine::Onset>(code)));
    return true;
}

bool TNewPanel::SetGradeColor(int code)
{
    ensureChildren();
    reports::showGradingBadge(lblGradeValue, engine::gradingColourOf(static_cast<engine::Severity>(code)));
    return true;
}

bool TNewPanel::SetDocColor(int code)
{
    ensureChildren();
    reports::showGradingBadge(lblDocValue, engine::gradingColourOf(static_cast<engine::Documentation>(code)));
    return true;
}

} // namespace pylo::results
