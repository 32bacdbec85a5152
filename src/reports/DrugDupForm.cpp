/*
 * Shows a duplicate-therapy report on four tabs and prints it. Each tab has its own Header of
 * labels, and fill writes the same texts to all four, closing the gap when there is no second
 * drug. FormShow then only adds the grading badges from the codes that fill stored, so fill comes
 * first. Printing takes the first tab's labels, the stored kind and the three section memos.
 */
#include "reports/DrugDupForm.h"

#include "app/Communit.h"
#include "app/HelpWindow.h"
#include "reports/DetailReports.h"
#include "reports/GradingBadge.h"
#include "reports/ReportBuilder.h"
#include "reports/ReportOutput.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>

namespace pylo::reports {

namespace {

// Each row gives a tab's object name, caption and memo name. The constructor assigns the memo
// members by row number, so the rows cannot be reordered alone.
const char* const kTabs[4][3] = {
    { "TabSheet1", "全部内容&A", "rdtAllContent" },
    { "TabSheet2", "说 明 &E", "Memo1" },
    { "TabSheet3", "处 理 &G", "Memo2" },
    { "TabSheet4", "文 献 &R", "Memo3" },
};

// The new size matters beyond display: fill places the shared text by the width of the kind label.
void setText(QLabel* label, const QString& text)
{
    label->setText(text);
    label->adjustSize();
}

} // namespace

TfrmDrugDup::TfrmDrugDup(QWidget* owner, bool preview)
    : DetailWindow(owner, preview)
{
    setObjectName(QStringLiteral("frmDrugDup"));
    app::setHelpTopic(this, app::help_topic::kDuplicateDetail);
    for (int tab = 0; tab < 4; ++tab) {
        QWidget* top = nullptr;
        QWidget* page = addTab(QString::fromLatin1(kTabs[tab][0]), QString::fromUtf8(kTabs[tab][1]), 80, &top);
        // Tab 1's labels carry the plain names, the others the tab's number.
        const auto name = [tab](const char* base) {
            return tab == 0 ? QString::fromLatin1(base) : QStringLiteral("%1%2").arg(QLatin1String(base)).arg(tab + 1);
        };
        Header& labels = m_headers[static_cast<std::size_t>(tab)];
        labels.drug1 = addLabel(top, name("lblDrug1"), 4, 6, QString(), true);
        labels.drug2 = addLabel(top, name("lblDrug2"), 4, 24, QString(), true);
        // The rows are laid out for two drugs, 18 pixels apart at 6, 24, 42 and 60; fill moves the
        // lower two for a single drug.
        labels.kind = addLabel(top, name("lblKind"), 4, 42, QString(), true);
        labels.shared = addLabel(top, name("lblShared"), 76, 42, QString());
        labels.rateCaption = addLabel(top, name("lblRateCaption"), 50, 60, QStringLiteral("反应快慢："), true);
        labels.rateCaption->setToolTip(QStringLiteral("1.速现\n2.迟现"));
        labels.rate = addLabel(top, name("lblRate"), 116, 60, QString());
        labels.gradeCaption = addLabel(top, name("lblGradeCaption"), 182, 60, QStringLiteral("严重程度："), true);
        labels.gradeCaption->setToolTip(QStringLiteral("1.严重  \n2.中等  \n3.轻微  \n4.无报道"));
        labels.grade = addLabel(top, name("lblGrade"), 250, 60, QString());
        labels.docCaption = addLabel(top, name("lblDocCaption"), 314, 60, QStringLiteral("确证水平："), true);
        labels.docCaption->setToolTip(
            QStringLiteral("1.确定，已充分证实    \n2.确定，未充分证实    \n3.基本确定，未充分证实\n"
                           "4.不确定，但有研究依据\n5.不确定，仅见报道    "));
        labels.doc = addLabel(top, name("lblDocLevel"), 382, 60, QString());

        // The chained choice below yields the member itself, not a copy of its pointer, so the
        // assignment sets rdtAllContent, Memo1, Memo2 or Memo3.
        QPlainTextEdit* memo = addMemo(page, QString::fromLatin1(kTabs[tab][2]));
        (tab == 0 ? rdtAllContent : tab == 1 ? Memo1 : tab == 2 ? Memo2 : Memo3) = memo;
    }
    PageControl1->setCurrentIndex(0);
}

void TfrmDrugDup::fill(const engine::DuplicateDetail& detail, const engine::Grading& grading)
{
    const auto q = [](const std::string& text) {
        return QString::fromStdString(text);
    };
    // The kind is kept without the colon that the label gets, because the printed report takes the
    // bare word.
    m_kind = q(detail.kind);
    m_grading = grading;
    for (const Header& labels : m_headers) {
        setText(labels.drug1, q(detail.drug1));
        setText(labels.drug2, q(detail.drug2));
        setText(labels.kind, m_kind + QStringLiteral("："));
        setText(labels.shared, q(detail.shared));
        // What is shared stands right after its caption.
        labels.shared->move(labels.kind->x() + labels.kind->width() + 4, labels.shared->y());
        setText(labels.rate, q(detail.sRate));
        setText(labels.grade, q(detail.sGrade));
        setText(labels.doc, q(detail.sDoc));
        // An empty second drug marks a single review. Its label is hidden but still set, so
        // printing reads a blank text from it.
        const bool two = !detail.drug2.empty();
        labels.drug2->setVisible(two);
        // With two drugs the kind row is at 42 and the grading row at 60; with one they move up to
        // 24 and 42. Both cases set the position outright, so a window filled again with the other
        // kind of review is laid out correctly.
        const int kindTop = two ? 42 : 24;
        for (QLabel* label : { labels.kind, labels.shared }) {
            label->move(label->x(), kindTop);
        }
        // Only the height changes, so the columns set in the constructor stay. The 18 is the row
        // distance used there.
        for (QLabel* label :
             { labels.rateCaption, labels.rate, labels.gradeCaption, labels.grade, labels.docCaption, labels.doc }) {
            label->move(label->x(), kindTop + 18);
        }
    }
    setMemoText(Memo1, q(detail.why));
    setMemoText(Memo2, q(detail.management));
    setMemoText(Memo3, q(detail.references));
    setMemoText(rdtAllContent, q(detail.allContent));
    setWindowTitle(q(detail.caption));
}

// No texts are copied here, since fill has already written every tab's header.
void TfrmDrugDup::FormShow()
{
    for (const Header& labels : m_headers) {
        showGradingBadge(labels.rate, engine::gradingColourOf(m_grading.onset));
        showGradingBadge(labels.grade, engine::gradingColourOf(m_grading.severity));
        showGradingBadge(labels.doc, engine::gradingColourOf(m_grading.documentation));
    }
}

void TfrmDrugDup::BitBtn1Click()
{
    try {
        ReportDefinition report;
        {
            // The wait cursor lasts for this block only and is gone before runReport starts.
            app::WaitCursor wait;
            const Header& labels = m_headers[0];
            // All fields are QString and filled by position, so the order must stay that of
            // DuplicateReportTexts. Any tab's header would give the same texts; the first is used.
            const DuplicateReportTexts texts { labels.drug1->text(),  labels.drug2->text(), m_kind,
                                               labels.shared->text(), labels.rate->text(),  labels.grade->text(),
                                               labels.doc->text(),    memoText(Memo1),      memoText(Memo2),
                                               memoText(Memo3) };
            // The definition is copied out of the temporary report object, which ends with this
            // statement.
            report = TfrmQrDupDetail(texts, shortDate(QDate::currentDate())).qrpMain();
        }
        runReport(report, m_preview, this);
    } catch (const std::exception& e) {
        app::WriteErrorLog(std::string("TfrmDrugDup::BitBtn1Click(): ") + e.what());
    }
}

} // namespace pylo::reports
