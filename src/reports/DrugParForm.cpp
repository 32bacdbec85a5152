/*
 * Shows an adverse-reaction report on four tabs and prints it, for a group review or a single one.
 * The flag given to the constructor decides whether a row for the history drug exists, and the two
 * small classes at the end only choose that flag, an object name and a help topic. The constructor
 * stores the first tab's widgets in named members and the others in copy arrays. fill writes the
 * first tab and the section memos, and FormShow then carries the header texts to the copies.
 */
#include "reports/DrugParForm.h"

#include "app/Communit.h"
#include "app/HelpWindow.h"
#include "reports/DetailReports.h"
#include "reports/ReportBuilder.h"
#include "reports/ReportOutput.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QVBoxLayout>

namespace pylo::reports {

namespace {

// Object names depend on the kind of review: "Label3" is the history caption of the second tab in
// a group review, but the drug caption of the third tab in a single one.
struct TabNames
{
    const char* tab;
    const char* caption;
    const char* section;
    const char* memo;
    // Group review: drug caption, drug, history caption, history drug, symptom caption, symptom memo.
    const char* group[6];
    // Single review: drug caption, drug, symptom caption, symptom memo.
    const char* single[4];
};

// Memo numbers do not follow the tabs: the section memos are Memo1, Memo5 and Memo6, while Memo2
// to Memo4 name the symptom boxes of the later tabs.
const TabNames kTabs[4] = {
    { "TabSheet1",
      "全部内容&A",
      "报告：",
      "rdtAllContent",
      { "lblDrug1Title", "lblRcDrug", "lblDrug2Title", "lblParDrug", "Label5", "mmSymptom" },
      { "lblDrug1Title", "lblRcDrug", "Label5", "mmSymptom" } },
    { "TabSheet2",
      "同类药物&L",
      "其他结构相关药物：",
      "Memo1",
      { "Label1", "Label2", "Label3", "Label4", "Label7", "Memo2" },
      { "Label1", "Label2", "Label7", "Memo2" } },
    { "TabSheet3",
      "讨 论 &D",
      "讨论：",
      "Memo5",
      { "Label9", "Label10", "Label11", "Label12", "Label13", "Memo3" },
      { "Label3", "Label4", "Label13", "Memo3" } },
    { "TabSheet6",
      "文 献 &R",
      "文献：",
      "Memo6",
      { "Label15", "Label16", "Label17", "Label18", "Label19", "Memo4" },
      { "Label9", "Label10", "Label19", "Memo4" } },
};

} // namespace

ReactionDetailWindow::ReactionDetailWindow(QWidget* owner, bool preview, bool group)
    : DetailWindow(owner, preview)
    , m_group(group)
{
    for (int tab = 0; tab < 4; ++tab) {
        const TabNames& names = kTabs[tab];
        QWidget* header = nullptr;
        QWidget* page = addTab(QString::fromLatin1(names.tab), QString::fromUtf8(names.caption), 97, &header);
        const auto n = [](const char* name) {
            return QString::fromLatin1(name);
        };
        QLabel* drug = nullptr;
        // This stays null in a single review, and lblParDrug with it; fill and FormShow test that
        // member before touching the history drug.
        QLabel* parDrug = nullptr;
        int symptomTop = 0;
        if (group) {
            addLabel(header, n(names.group[0]), 6, 6, QStringLiteral("处方药物："), true);
            drug = addLabel(header, n(names.group[1]), 74, 6, QString());
            addLabel(header, n(names.group[2]), 6, 25, QStringLiteral("曾有不良反应的药物："), true);
            parDrug = addLabel(header, n(names.group[3]), 138, 25, QString());
            addLabel(header, n(names.group[4]), 6, 44, QStringLiteral("不良反应症状："), true);
            symptomTop = 60;
        } else {
            addLabel(header, n(names.single[0]), 6, 6, QStringLiteral("药物(交叉反应)："), true);
            drug = addLabel(header, n(names.single[1]), 120, 6, QString());
            addLabel(header, n(names.single[2]), 6, 25, QStringLiteral("不良反应症状："), true);
            symptomTop = 44;
        }
        // The symptom box fills the rest of the 97-pixel header below its caption: 97 - 60 = 37
        // pixels high in a group review, 97 - 44 = 53 in a single one, which has one row less.
        auto* symptom = new QPlainTextEdit(header);
        symptom->setObjectName(n(group ? names.group[5] : names.single[3]));
        symptom->setReadOnly(true);
        symptom->setGeometry(0, symptomTop, 558, 97 - symptomTop);

        auto* strip = new QWidget(page);
        strip->setFixedHeight(22);
        addLabel(strip, QStringLiteral("lblSection%1").arg(tab + 1), 6, 6, QString::fromUtf8(names.section), true);
        // The strip must join the page's layout before addMemo is called, since addMemo appends to
        // the same layout; this gives header, section caption, memo from top to bottom.
        page->layout()->addWidget(strip);
        QPlainTextEdit* memo = addMemo(page, n(names.memo));

        if (tab == 0) {
            lblRcDrug = drug;
            lblParDrug = parDrug;
            mmSymptom = symptom;
            rdtAllContent = memo;
        } else {
            // The copy arrays leave out the first tab, so tab index 1 is stored at 0. In a single
            // review the history entries are null.
            drugCopies[tab - 1] = drug;
            parDrugCopies[tab - 1] = parDrug;
            symptomCopies[tab - 1] = symptom;
            (tab == 1 ? Memo1 : tab == 2 ? Memo5 : Memo6) = memo;
        }
    }
    PageControl1->setCurrentIndex(0);
}

void ReactionDetailWindow::fill(const engine::ReactionDetail& detail)
{
    const auto q = [](const std::string& text) {
        return QString::fromStdString(text);
    };
    setMemoText(Memo1, q(detail.related));
    setMemoText(Memo5, q(detail.discussion));
    setMemoText(Memo6, q(detail.literature));
    // Only the first tab's header is written here; the other tabs keep their old header until
    // FormShow runs.
    lblRcDrug->setText(q(detail.rcDrug));
    lblRcDrug->adjustSize();
    if (lblParDrug != nullptr) {
        lblParDrug->setText(q(detail.parDrug));
        lblParDrug->adjustSize();
    }
    setMemoText(mmSymptom, q(detail.symptoms));
    setMemoText(rdtAllContent, q(detail.allContent));
    setWindowTitle(q(detail.caption));
}

void ReactionDetailWindow::FormShow()
{
    for (std::size_t i = 0; i < drugCopies.size(); ++i) {
        drugCopies[i]->setText(lblRcDrug->text());
        drugCopies[i]->adjustSize();
        if (lblParDrug != nullptr) {
            parDrugCopies[i]->setText(lblParDrug->text());
            parDrugCopies[i]->adjustSize();
        }
        // The text comes from a memo and already has "\n" line ends, so it needs no conversion by
        // setMemoText.
        symptomCopies[i]->setPlainText(mmSymptom->toPlainText());
    }
}

void ReactionDetailWindow::BitBtn1Click()
{
    try {
        ReportDefinition report;
        {
            app::WaitCursor wait;
            // In a single review lblParDrug is null and must not be read, so a blank text is
            // passed, which the report leaves out. The fields are filled by position in the order
            // of ReactionReportTexts.
            const ReactionReportTexts texts { lblRcDrug->text(),   m_group ? lblParDrug->text() : QString(),
                                              memoText(mmSymptom), memoText(Memo1),
                                              memoText(Memo5),     memoText(Memo6) };
            // The definition is copied before the temporary report object that owns it is
            // destroyed.
            report = TfrmQrParDetail(texts, shortDate(QDate::currentDate())).qrpMain();
        }
        runReport(report, m_preview, this);
    } catch (const std::exception& e) {
        app::WriteErrorLog(std::string("ReactionDetailWindow::BitBtn1Click(): ") + e.what());
    }
}

// The group form: true creates the history drug row on every tab.
TfrmDrugPar::TfrmDrugPar(QWidget* owner, bool preview)
    : ReactionDetailWindow(owner, preview, true)
{
    setObjectName(QStringLiteral("frmDrugPar"));
    app::setHelpTopic(this, app::help_topic::kReactionDetail);
}

// The single form: false leaves that row out and uses the shorter set of object names. The help
// topic is the same as for the group form.
TfrmDrugSglPar::TfrmDrugSglPar(QWidget* owner, bool preview)
    : ReactionDetailWindow(owner, preview, false)
{
    setObjectName(QStringLiteral("frmDrugSglPar"));
    app::setHelpTopic(this, app::help_topic::kReactionDetail);
}

} // namespace pylo::reports
