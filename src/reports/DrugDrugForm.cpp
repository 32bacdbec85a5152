/*
 * Shows one interaction report on six tabs, each with the same ten header labels, and prints it.
 * The constructor creates the labels by role and keeps them in m_labels; fill then writes the
 * first tab's header and the memos of all tabs. FormShow copies that header to the other five
 * tabs, lines up the class texts and colours the gradings, so fill has to run before it. Printing
 * reads the texts back from the first tab's labels and the five section memos.
 */
#include "reports/DrugDrugForm.h"

#include "app/Communit.h"
#include "app/HelpWindow.h"
#include "reports/DetailReports.h"
#include "reports/GradingBadge.h"
#include "reports/ReportBuilder.h"
#include "reports/ReportOutput.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <algorithm>

namespace pylo::reports {

namespace {

// Component names of the header labels, tab by tab, in the order of Role.
const char* const kLabelNames[6][10] = {
    { "lblDrug1Title", "lblDrug1", "lblDrug2Title", "lblDrug2", "Label7", "lblRate", "Label9", "lblGrade", "Label11",
      "lblDocLevel" },
    { "Label1", "Label2", "Label3", "Label4", "Label5", "Label6", "Label8", "Label10", "Label12", "Label13" },
    { "Label14", "Label15", "Label16", "Label17", "Label18", "Label19", "Label20", "Label21", "Label22", "Label23" },
    { "Label24", "Label25", "Label26", "Label27", "Label28", "Label29", "Label30", "Label31", "Label32", "Label33" },
    { "Label34", "Label35", "Label36", "Label37", "Label38", "Label39", "Label40", "Label41", "Label42", "Label43" },
    { "Label44", "Label45", "Label46", "Label47", "Label48", "Label49", "Label50", "Label51", "Label52", "Label53" },
};

// Object name and caption of each tab, in the same row order as kLabelNames. The letter after "&"
// is the tab's Alt shortcut.
const char* const kTabs[6][2] = {
    { "TabSheet1", "全部内容&A" }, { "TabSheet2", "结 果 &E" }, { "TabSheet3", "机 理 &M" },
    { "TabSheet4", "处 理 &G" },   { "TabSheet5", "讨 论 &D" }, { "TabSheet6", "文 献 &R" },
};

QString multiline(const char* text)
{
    return QString::fromUtf8(text).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

// The label is resized with its text because no layout does it; FormShow relies on the resulting
// widths.
void setCaption(QLabel* label, const QString& text)
{
    label->setText(text);
    label->adjustSize();
}

} // namespace

TfrmDrugDrug::TfrmDrugDrug(QWidget* owner, bool preview)
    : DetailWindow(owner, preview)
{
    setObjectName(QStringLiteral("frmDrugDrug"));
    app::setHelpTopic(this, app::help_topic::kInteractionDetail);
    for (int tab = 0; tab < 6; ++tab) {
        QWidget* header = nullptr;
        QWidget* page = addTab(QString::fromLatin1(kTabs[tab][0]), QString::fromUtf8(kTabs[tab][1]), 60, &header);
        // The role is used directly as the column of kLabelNames, so reordering the enum means
        // reordering all six rows.
        const auto name = [tab](Role role) {
            return QString::fromLatin1(kLabelNames[tab][role]);
        };
        auto& labels = m_labels[tab];
        labels[Drug1Title] = addLabel(header, name(Drug1Title), 4, 6, QString(), true);
        // Both class labels start at the same x as their titles and would overlap them; fill and
        // FormShow move them to the right.
        labels[Drug1] = addLabel(header, name(Drug1), 4, 6, QString());
        labels[Drug2Title] = addLabel(header, name(Drug2Title), 4, 24, QString(), true);
        labels[Drug2] = addLabel(header, name(Drug2), 4, 24, QString());
        labels[RateCaption] = addLabel(header, name(RateCaption), 50, 44, QStringLiteral("反应快慢："), true);
        labels[Rate] = addLabel(header, name(Rate), 116, 44, QString());
        labels[GradeCaption] = addLabel(header, name(GradeCaption), 182, 44, QStringLiteral("严重程度："), true);
        labels[Grade] = addLabel(header, name(Grade), 250, 44, QString());
        labels[DocCaption] = addLabel(header, name(DocCaption), 314, 44, QStringLiteral("确认水平："), true);
        labels[DocLevel] = addLabel(header, name(DocLevel), 382, 44, QString());

        labels[RateCaption]->setToolTip(multiline("1.速现\r2.迟现"));
        // The two texts differ only in the blanks of the third entry.
        labels[GradeCaption]->setToolTip(tab == 0 ? multiline("1.严重  \r2.中等  \r3.轻  微\r4.无报道")
                                                  : multiline("1.严重  \r2.中等  \r3.轻微  \r4.无报道"));
        labels[DocCaption]->setToolTip(
            multiline("1.确定，已充分证实    \r2.确定，未充分证实    \r3.基本确定，未充分证实\r"
                      "4.不确定，但有研究依据\r5.不确定，仅见报道    "));
        QPlainTextEdit* memo
            = addMemo(page, tab == 0 ? QStringLiteral("rdtAllContent") : QStringLiteral("Memo%1").arg(tab));
        if (tab == 0) {
            rdtAllContent = memo;
        } else {
            // The first tab holds the combined text, so section memos are shifted by one: tab
            // index 1 gives Memo[0], whose object name is "Memo1".
            Memo[tab - 1] = memo;
        }
    }
    // The named members point to the same labels as row 0 of m_labels, so a text set through one
    // is seen through the other.
    lblDrug1Title = m_labels[0][Drug1Title];
    lblDrug1 = m_labels[0][Drug1];
    lblDrug2Title = m_labels[0][Drug2Title];
    lblDrug2 = m_labels[0][Drug2];
    lblRate = m_labels[0][Rate];
    lblGrade = m_labels[0][Grade];
    lblDocLevel = m_labels[0][DocLevel];
    PageControl1->setCurrentIndex(0);
}

void TfrmDrugDrug::fill(const engine::InteractionDetail& detail, engine::InteractionPartner partner)
{
    const auto q = [](const std::string& text) {
        return QString::fromStdString(text);
    };
    // Section order must match the tabs: result, mechanism, management, discussion, literature.
    // BitBtn1Click passes the memos on in this same order.
    for (std::size_t i = 0; i < Memo.size(); ++i) {
        setMemoText(Memo[i], q(detail.sections[i]));
    }
    setCaption(lblDrug1Title, q(detail.drug1Title));
    setCaption(lblDrug1, q(detail.drug1Class));
    // The class is placed by an estimate of 8 pixels for each GBK byte of the title: a title of
    // four Chinese characters has 8 bytes, so x = 4 + 64 = 68. FormShow later replaces this with a
    // position from the measured widths.
    lblDrug1->move(lblDrug1Title->x() + 8 * gbkByteLength(lblDrug1Title->text()), lblDrug1->y());
    setCaption(lblDrug2Title, q(detail.drug2Title));
    // A food has no class line, so the label is blanked. For a drug without a class the label is
    // left as it was, which is empty in a new window.
    if (partner == engine::InteractionPartner::Food) {
        lblDrug2->move(150, lblDrug2->y());
        setCaption(lblDrug2, QString());
    } else if (detail.drug2Class) {
        setCaption(lblDrug2, q(*detail.drug2Class));
        lblDrug2->move(lblDrug2Title->x() + 8 * gbkByteLength(lblDrug2Title->text()), lblDrug2->y());
    }
    setCaption(lblRate, q(detail.rate));
    setCaption(lblGrade, q(detail.grade));
    setCaption(lblDocLevel, q(detail.doc));
    // The codes are only stored here; FormShow turns them into colours once the texts are on every
    // tab.
    m_grading = detail.grading;
    setMemoText(rdtAllContent, q(detail.allContent));
    setWindowTitle(q(detail.caption));
}

void TfrmDrugDrug::FormShow()
{
    // The three grading captions are missing from this list because the constructor already wrote
    // them on every tab.
    static constexpr Role kCopied[] = { Drug1Title, Drug1, Drug2Title, Drug2, Rate, Grade, DocLevel };
    for (int tab = 1; tab < 6; ++tab) {
        for (Role role : kCopied) {
            setCaption(m_labels[tab][role], m_labels[0][role]->text());
        }
    }
    // Both class lines start in one column, a little right of the longer name.
    constexpr int gap = 8;
    // The right edge of each title is x plus measured width. With widths 100 and 130 at x = 4 the
    // edges are 104 and 134, so both classes start at 134 + 8 = 142.
    const int classLeft
        = std::max(lblDrug1Title->x() + lblDrug1Title->width(), lblDrug2Title->x() + lblDrug2Title->width()) + gap;
    // This loop starts at 0, unlike the copy above: the first tab needs the alignment and the
    // badges as well.
    for (int tab = 0; tab < 6; ++tab) {
        m_labels[tab][Drug1]->move(classLeft, m_labels[tab][Drug1]->y());
        showGradingBadge(m_labels[tab][Rate], engine::gradingColourOf(m_grading.onset));
        showGradingBadge(m_labels[tab][Grade], engine::gradingColourOf(m_grading.severity));
        showGradingBadge(m_labels[tab][DocLevel], engine::gradingColourOf(m_grading.documentation));
        m_labels[tab][Drug2]->move(classLeft, m_labels[tab][Drug2]->y());
    }
}

void TfrmDrugDrug::BitBtn1Click()
{
    // A std::exception from building or running the report is written to the error log and goes no
    // further.
    try {
        ReportDefinition report;
        {
            // The inner block ends the wait cursor's life before runReport is called, so it covers
            // only the building of the report.
            app::WaitCursor wait;
            // The fields are filled by position and are all QString, so a swapped pair would
            // compile and print under the wrong heading. The order must follow
            // InteractionReportTexts.
            const InteractionReportTexts texts { lblDrug1Title->text(), lblDrug1->text(),  lblDrug2Title->text(),
                                                 lblDrug2->text(),      lblRate->text(),   lblGrade->text(),
                                                 lblDocLevel->text(),   memoText(Memo[0]), memoText(Memo[1]),
                                                 memoText(Memo[2]),     memoText(Memo[3]), memoText(Memo[4]) };
            // qrpMain returns a reference into a temporary object; the definition is copied here
            // before that object is destroyed at the end of the statement.
            report = TfrmQrDDDetail(texts, shortDate(QDate::currentDate())).qrpMain();
        }
        runReport(report, m_preview, this);
    } catch (const std::exception& e) {
        app::WriteErrorLog(std::string("TfrmDrugDrug::BitBtn1Click(): ") + e.what());
    }
}

} // namespace pylo::reports
