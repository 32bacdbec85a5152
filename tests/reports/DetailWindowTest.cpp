// The three detail windows opened from a panel, and their printed reports.

#include "Contrast.h"
#include "FixtureDatabase.h"
#include "PdfText.h"
#include "ProgramDirectory.h"
#include "ScriptedPrompter.h"
#include "TempDirectory.h"
#include "app/HelpWindow.h"
#include "data/ReferenceWriter.h"
#include "gui/SongFont.h"
#include "reports/DetailHandlers.h"
#include "reports/DetailReports.h"
#include "reports/DrugDrugForm.h"
#include "reports/DrugDupForm.h"
#include "reports/DrugParForm.h"
#include "reports/FindingSource.h"
#include "reports/GradingBadge.h"
#include "reports/ReportFonts.h"
#include "reports/ReportLayout.h"
#include "reports/ReportOutput.h"
#include "reports/ReportPainter.h"
#include "reports/SummaryReports.h"

#include <QAction>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>
#include <functional>
#include <memory>

// Tests the windows that show one finding in detail, and the reports printed from them. Most tests
// put texts into a fixture database, describe a panel's finding and queue a check with the
// scripted prompter. Only then do they call a show function or double-click handler, because the
// check runs inside that call while the window is open. Some tests skip the window and lay out a
// report directly, reading its placed items or a written PDF. The metatype declaration lets a
// grading travel as a column of a data-driven test.
Q_DECLARE_METATYPE(pylo::engine::Grading)

namespace pylo::reports {

// Stand-ins for the result panels: their class names and the findings they hand over.
class TNewPanel : public QFrame, public InteractionFindingSource
{
    Q_OBJECT

public:
    // Filled in by the test before the double click; interactionFinding() hands out a copy, so the
    // opened window cannot change it.
    engine::InteractionPanel finding;
    engine::InteractionPanel interactionFinding() const override { return finding; }
};

class TNewParSPanel : public QFrame, public ReactionFindingSource
{
    Q_OBJECT

public:
    engine::ReactionPanel reactionFinding() const override { return {}; }
};

namespace {

using engine::GradingColour;

// Interaction and reaction windows put these eight blanks before a text that exists, while an
// empty text stays empty. The printed reports must strip them again.
const QString kBlanks(8, QLatin1Char(' '));

// The finding of a double-clicked panel.
engine::InteractionPanel interactionPanel(int class1, int class2, const QString& drug1, const QString& drug2)
{
    engine::InteractionPanel panel;
    panel.name = "npld1";
    panel.iParam1 = class1;
    panel.iParam2 = class2;
    panel.sParam1 = drug1.toStdString();
    panel.sParam2 = drug2.toStdString();
    panel.sRate = "速现";
    panel.sGrade = "无报道";
    panel.sDoc = "确证，未充分证实";
    // The window takes its badge colours from this grading, not from the texts above. Rapid is
    // expected red, not reported gray and established white.
    panel.grading = { engine::Onset::Rapid, engine::Severity::NotReported, engine::Documentation::Established };
    return panel;
}

engine::ReactionPanel reactionPanel(int symptoms, const QString& other)
{
    engine::ReactionPanel panel;
    panel.name = "nplp0";
    panel.iParam1 = 9;
    panel.iParam2 = 4;
    // The symptom number decides what the window shows: 1 gives the free text after 其它反应., 32
    // gives 药疹；, and 0 shows nothing even when a free text is passed.
    panel.iParam3 = symptoms;
    panel.sDrugName = "头孢呋辛";
    panel.sParDrugName = "青霉素";
    panel.sParam3 = other.toStdString();
    return panel;
}

QColor badge(engine::GradingColour colour)
{
    return badgeColoursOf(colour).background;
}

QColor badgeOf(const QLabel* label)
{
    // A label that does not fill its background yields an invalid colour, which equals no real
    // badge colour. A label with the right palette but no visible badge therefore fails the
    // comparison.
    return label->autoFillBackground() ? label->palette().color(QPalette::Window) : QColor();
}

// Runs `open` and hands the window it shows to `look`; the window is closed.
template<typename Window> void inspect(test::ScriptedPrompter& prompter, const std::function<void(Window&)>& look)
{
    // This only queues the check, so the caller must open the window afterwards. `look` is
    // captured by value because it runs after inspect() has returned; whatever it refers to in the
    // test must still exist then.
    prompter.expectDialog([look](QDialog& dialog) {
        auto* window = qobject_cast<Window*>(&dialog);
        // A dialog of another class is turned away without running `look`. Tests that keep a
        // `looked` flag turn that into a failure of their own.
        if (window == nullptr) {
            return int(QDialog::Rejected);
        }
        look(*window);
        return int(QDialog::Accepted);
    });
}

// Answers the no-printer question with Yes and saves the PDF at `path`.
void expectSavedPdf(test::ScriptedPrompter& prompter, const QString& path)
{
    // Both answers must be queued before the print button is clicked, since the click does not
    // return until the question and the file dialog have been dealt with.
    prompter.expectMessage(QStringLiteral("提示信息"), QString::fromUtf8(kNoPrinterQuestion), QMessageBox::Yes);
    prompter.expectDialog([path](QDialog& dialog) {
        auto* files = qobject_cast<QFileDialog*>(&dialog);
        if (files == nullptr) {
            return int(QDialog::Rejected);
        }
        files->selectFile(path);
        return int(QDialog::Accepted);
    });
}

QStringList textsOf(const ReportDefinition& report)
{
    QStringList texts;
    // Collects the text of each placed item on all pages, in layout order, without a printer or a
    // PDF. Callers search the list for whole items, so a stray blank or return in an item makes
    // the search fail.
    for (const LaidOutPage& page : layoutReport(report, FontMeasurer()).pages) {
        for (const PlacedItem& item : page.items) {
            texts << item.text;
        }
    }
    return texts;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data supplies the rows for
// the slot of the same name without that ending, so the two must be renamed together.
class DetailWindowTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test, so the font substitution and the
    // configuration folder are in place before a window is built or a report measured.
    void initTestCase()
    {
        gui::installSongSubstitution();
        // The folder of the last saved report is kept in the user's configuration: here the test's own.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(QString::fromStdString(m_config.path().string())));
    }

    void drugDrugReportOfAGroupReview()
    {
        test::FixtureDatabase fixture;
        // The keys 3 and 8 must match the class numbers of the panel below. Only the result and
        // the references get a text, which leaves the other sections to show how missing texts
        // look.
        fixture.interactionText(3, 8, "CN1", "抗凝药")
            .interactionText(3, 8, "CN2", "唑类")
            .interactionText(3, 8, "EFF", "@B@增强@A@的作用。\r第二行")
            .interactionText(3, 8, "REF", "文献一");
        auto db = fixture.open();
        QWidget resultWindow;
        resultWindow.resize(700, 500);
        auto panel = interactionPanel(3, 8, QStringLiteral("华法林"), QStringLiteral("氟康唑"));

        test::ScriptedPrompter prompter;
        bool looked = false;
        // Runs while showDrugDrugReport() below has the window open. By default a failed QCOMPARE
        // leaves only this lambda; the failure is still recorded, but the test function goes on.
        inspect<TfrmDrugDrug>(prompter, [&](TfrmDrugDrug& window) {
            looked = true;
            QCOMPARE(window.windowTitle(), QStringLiteral("药物与药物相互作用报告 --组药审查 "));
            QCOMPARE(window.size(), QSize(700, 500));
            QCOMPARE(window.PageControl1->count(), 6);
            QCOMPARE(window.PageControl1->tabText(3), QStringLiteral("处 理 &G"));
            QCOMPARE(window.PageControl1->currentIndex(), 0);
            QCOMPARE(window.lblDrug1Title->text(), QStringLiteral("华法林"));
            QCOMPARE(window.lblDrug1->text(), QStringLiteral("--属于 抗凝药"));
            QCOMPARE(window.lblDrug2->text(), QStringLiteral("--属于 唑类"));
            // The two class lines share one column, clear of both names.
            const int classLeft = window.lblDrug1->x();
            QCOMPARE(window.lblDrug2->x(), classLeft);
            QVERIFY(classLeft > window.lblDrug1Title->geometry().right());
            QVERIFY(classLeft > window.lblDrug2Title->geometry().right());
            // The column may start at most 12 pixels after the first name, so a fixed column far
            // to the right would fail as well as one that overlaps the names.
            QVERIFY(classLeft <= window.lblDrug1Title->geometry().right() + 12);
            // @B@ becomes the second drug and @A@ the first, and the stored return becomes a line
            // break. So "@B@增强@A@的作用。" reads 氟康唑增强华法林的作用。 after the eight blanks.
            QCOMPARE(window.Memo[0]->toPlainText(), kBlanks + QStringLiteral("氟康唑增强华法林的作用。\n第二行"));
            QCOMPARE(window.Memo[1]->toPlainText(), QString());
            QCOMPARE(window.Memo[4]->toPlainText(), kBlanks + QStringLiteral("文献一"));
            // A section without a text keeps its heading: 机理： and its line break, then the empty
            // text, then the two breaks that part the sections, which makes three breaks in a row.
            // Nothing follows the last section.
            QCOMPARE(
                window.rdtAllContent->toPlainText(),
                QStringLiteral("结果：\n") + kBlanks
                    + QStringLiteral("氟康唑增强华法林的作用。\n第二行\n\n机理：\n\n\n处理：\n\n\n讨论：\n\n\n文献：\n")
                    + kBlanks + QStringLiteral("文献一"));
            // The header is repeated on the six tabs, and headerLabel() finds the copy for a tab
            // and a role. The copies must agree in text, position and badge, whichever tab is in
            // front.
            for (int tab = 0; tab < 6; ++tab) {
                QCOMPARE(window.headerLabel(tab, TfrmDrugDrug::Drug2)->text(), QStringLiteral("--属于 唑类"));
                QCOMPARE(window.headerLabel(tab, TfrmDrugDrug::Drug1)->x(), classLeft);
                QCOMPARE(window.headerLabel(tab, TfrmDrugDrug::Drug2)->x(), classLeft);
                QCOMPARE(badgeOf(window.headerLabel(tab, TfrmDrugDrug::Rate)), badge(GradingColour::Red));
                QCOMPARE(badgeOf(window.headerLabel(tab, TfrmDrugDrug::Grade)), badge(GradingColour::Gray));
                QCOMPARE(badgeOf(window.headerLabel(tab, TfrmDrugDrug::DocLevel)), badge(GradingColour::White));
            }
            // Ties the pair of tab and role to one object name, so a shifted lookup table is
            // noticed even where the copies show equal texts.
            QCOMPARE(window.headerLabel(4, TfrmDrugDrug::Drug1Title)->objectName(), QStringLiteral("Label34"));
            QCOMPARE(window.headerLabel(1, TfrmDrugDrug::GradeCaption)->toolTip(),
                     QStringLiteral("1.严重  \n2.中等  \n3.轻微  \n4.无报道"));
            // This hint differs from that of tab 1 only in its blanks: 轻  微 here, 轻微 with two
            // blanks after it there. One shared text for both tabs would fail one of the two
            // comparisons.
            QCOMPARE(window.headerLabel(0, TfrmDrugDrug::GradeCaption)->toolTip(),
                     QStringLiteral("1.严重  \n2.中等  \n3.轻  微\n4.无报道"));
        });
        // The context carries the database, the kind of review, the window to take the size from,
        // and whether the print button opens a preview first.
        showDrugDrugReport(panel, { *db, engine::CheckKind::Group, &resultWindow, true });
        PYLO_VERIFY_PROMPTER(prompter);
        // Without this flag a window of the wrong class would pass through inspect() with none of
        // the checks above having run.
        QVERIFY(looked);
    }

    void placementAndPartyTwoByReviewAndPartner_data()
    {
        // The values of a row must be streamed in the order and with the types of these columns,
        // and the test fetches them by the same names.
        QTest::addColumn<bool>("food");
        QTest::addColumn<bool>("group");
        QTest::addColumn<QString>("drug2Title");
        QTest::addColumn<QString>("drug2");
        QTest::addColumn<QString>("caption");
        // A single review shows no class line for the second drug, although the fixture does hold
        // a class name for it.
        QTest::newRow("drug-drug, single") << false << false << "红霉素"
                                           << ""
                                           << "药物与药物相互作用报告 --单药审查 ";
        // For food the title of party two is the class name from the database, 酒精, and not the
        // panel's second name, 红霉素. The class line stays empty even in a group review.
        QTest::newRow("drug-food, group") << true << true << "酒精"
                                          << ""
                                          << "药物与食物相互作用报告 --组药审查 ";
        QTest::newRow("drug-food, single") << true << false << "酒精"
                                           << ""
                                           << "药物与食物相互作用报告 --单药审查 ";
    }

    void placementAndPartyTwoByReviewAndPartner()
    {
        QFETCH(bool, food);
        QFETCH(bool, group);
        QFETCH(QString, drug2Title);
        QFETCH(QString, drug2);
        QFETCH(QString, caption);
        test::FixtureDatabase fixture;
        fixture.interactionText(3, 900, "CN1", "抗凝药").interactionText(3, 900, "CN2", "酒精");
        auto db = fixture.open();
        QWidget resultWindow;
        // The food rows get a result window of this size too, which shows that their window keeps
        // 558 by 340 although it could have taken 700 by 500.
        resultWindow.resize(700, 500);
        // The names have two and three characters, so a class column measured from the first name
        // alone would run into the second.
        auto panel = interactionPanel(3, 900, QStringLiteral("地高"), QStringLiteral("红霉素"));
        test::ScriptedPrompter prompter;
        inspect<TfrmDrugDrug>(prompter, [&](TfrmDrugDrug& window) {
            QCOMPARE(window.windowTitle(), caption);
            QCOMPARE(window.lblDrug2Title->text(), drug2Title);
            QCOMPARE(window.lblDrug2->text(), drug2);
            // Party 1's two-character name is shorter than party 2's: both class
            // lines start after the longer one.
            QCOMPARE(window.lblDrug1->x(), window.lblDrug2->x());
            QVERIFY(window.lblDrug1->x() > window.lblDrug2Title->geometry().right());
            // A drug-food report keeps its own size.
            QCOMPARE(window.size(), food ? QSize(558, 340) : QSize(700, 500));
        });
        const DetailContext context { *db, group ? engine::CheckKind::Group : engine::CheckKind::Single, &resultWindow,
                                      true };
        // Both functions open the same window class; the one called decides the caption, the
        // source of the second title and the size.
        if (food) {
            showDrugFoodReport(panel, context);
        } else {
            showDrugDrugReport(panel, context);
        }
        PYLO_VERIFY_PROMPTER(prompter);
    }

    void gradingColoursOnEveryTab_data()
    {
        QTest::addColumn<QString>("rate");
        QTest::addColumn<QString>("grade");
        QTest::addColumn<QString>("doc");
        QTest::addColumn<engine::Grading>("grading");
        QTest::addColumn<QColor>("rateColour");
        QTest::addColumn<QColor>("gradeColour");
        QTest::addColumn<QColor>("docColour");
        // The expected colours come from the same table the badges use. The rows therefore check
        // which grade gets which colour, and a new shade in the table does not break them.
        const QColor red = badge(GradingColour::Red);
        const QColor yellow = badge(GradingColour::Yellow);
        const QColor blue = badge(GradingColour::Blue);
        const QColor green = badge(GradingColour::Green);
        using engine::Documentation;
        using engine::Onset;
        using engine::Severity;
        QTest::newRow("delayed, severe, certain")
            << "迟现"
            << "严重"
            << "确证，已充分证实" << engine::Grading { Onset::Delayed, Severity::Major, Documentation::WellEstablished }
            << yellow << red << red;
        QTest::newRow("rapid, moderate, basic")
            << "速现"
            << "中等"
            << "基本确证，未充分证实" << engine::Grading { Onset::Rapid, Severity::Moderate, Documentation::Probable }
            << red << yellow << yellow;
        // An onset of none is red like a rapid one. The colours do not run evenly from strong to
        // weak for the onset, as they do for the severity in these rows: red, yellow, blue.
        QTest::newRow("none, minor, research")
            << "无"
            << "轻微"
            << "不确定，但有研究依据" << engine::Grading { Onset::None, Severity::Minor, Documentation::ResearchBased }
            << red << blue << blue;
        QTest::newRow("reported only") << "速现"
                                       << "严重"
                                       << "不确定，仅见报道"
                                       << engine::Grading { Onset::Rapid, Severity::Major, Documentation::ReportedOnly }
                                       << red << red << green;
    }

    void gradingColoursOnEveryTab()
    {
        QFETCH(QString, rate);
        QFETCH(QString, grade);
        QFETCH(QString, doc);
        QFETCH(engine::Grading, grading);
        QFETCH(QColor, rateColour);
        QFETCH(QColor, gradeColour);
        QFETCH(QColor, docColour);
        engine::InteractionDetail detail;
        detail.rate = rate.toStdString();
        detail.grade = grade.toStdString();
        detail.doc = doc.toStdString();
        detail.grading = grading;
        // The window is filled by hand, without a database or a panel, so a wrong badge here
        // points to the window or the colours and not to the lookup of texts.
        TfrmDrugDrug window(nullptr, true);
        window.fill(detail, engine::InteractionPartner::Drug);
        // No show function opens the window here, so the test calls this step itself, after fill()
        // has handed over the detail and before labels are read.
        window.FormShow();
        for (int tab = 0; tab < 6; ++tab) {
            QCOMPARE(window.headerLabel(tab, TfrmDrugDrug::Rate)->text(), rate);
            const std::pair<TfrmDrugDrug::Role, QColor> values[] = { { TfrmDrugDrug::Rate, rateColour },
                                                                     { TfrmDrugDrug::Grade, gradeColour },
                                                                     { TfrmDrugDrug::DocLevel, docColour } };
            // The tab is brought to the front first, because the colours are read from the label
            // as it is shown.
            window.PageControl1->setCurrentIndex(tab);
            for (const auto& [role, colour] : values) {
                // The badge really is painted behind the text, and the text reads on it.
                const test::ShownColours shown = test::shownColours(*window.headerLabel(tab, role));
                QCOMPARE(shown.background, colour);
                // The ratio must reach 4.5 for each badge, so a changed background may need a
                // changed text colour with it.
                QVERIFY(test::contrastRatio(shown.text, shown.background) >= 4.5);
            }
        }
    }

    void opensOverTheWindowItCameFromWithBothButtonsIconned()
    {
        QWidget resultWindow;
        // The position counts as well as the size. With a width of 760 the right edge of BitBtn2
        // is expected at 760 - 47 = 713.
        resultWindow.setGeometry(120, 90, 760, 520);
        resultWindow.show();
        // A window system may place a window only some time after show(), so geometries are
        // compared once both windows are exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&resultWindow));
        // Declared after its parent and so destroyed before it. In the reverse order the parent
        // would try to delete a window that lives on the stack.
        TfrmDrugSglPar window(&resultWindow, true);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Exactly over it: no second row of buttons shows below or above.
        QCOMPARE(window.geometry(), resultWindow.geometry());
        for (QWidget* button : { window.BitBtn1, window.BitBtn2 }) {
            QVERIFY(!qobject_cast<QPushButton*>(button)->icon().isNull());
        }
        // The buttons keep to the right edge of a wider window.
        QCOMPARE(window.BitBtn2->mapTo(&window, QPoint(window.BitBtn2->width(), 0)).x(), window.width() - 47);
        window.close();
    }

    // Lays out four different reports and compares the lower edge of each header text with the
    // line below it. Only the first page is looked at.
    void pageHeaderTextsStandAboveTheirRule()
    {
        data::PrintRows rows;
        rows.drugDrug = { { "1. 甲 和 乙", "迟现", "严重", "确证，已充分证实", "    文" } };
        const ReportDefinition reports[]
            = { TfrmQrDDDetail({}, QStringLiteral("2026/12/15")).qrpMain(),
                TfrmQrParDetail({}, QStringLiteral("2026/12/15")).qrpMain(),
                TfrmQrSmryMx(1, 0, 0, QString(), rows, QStringLiteral("2026/12/15")).qrpMain(),
                TfrmQrSmrySgl(1, 0, 0, QString(), rows, QStringLiteral("2026/12/15")).qrpMain() };
        for (const ReportDefinition& report : reports) {
            const LaidOutReport laid = layoutReport(report, FontMeasurer());
            // Stays negative when the header has no line, so the check after the loop fails
            // instead of comparing texts with a rule that does not exist.
            double rule = -1;
            // The texts are collected first and compared after the loop, since the line may come
            // before or after them among the items. The pointers lead into `laid` and are valid
            // only while it lives.
            std::vector<const PlacedItem*> texts;
            for (const PlacedItem& item : laid.pages.front().items) {
                if (item.band != QStringLiteral("pageHeader")) {
                    continue;
                }
                if (item.kind == PlacedItem::Kind::Line) {
                    rule = item.y;
                } else {
                    texts.push_back(&item);
                }
            }
            QVERIFY(rule > 0);
            QVERIFY(!texts.empty());
            for (const PlacedItem* text : texts) {
                // An item's y is its upper edge, so y plus height is where it ends; touching the
                // rule is allowed. On failure the message names the text that reaches too far.
                QVERIFY2(text->y + text->height <= rule, qPrintable(text->text));
            }
        }
    }

    void doubleClickOnALabelOpensThePanelsReport()
    {
        test::FixtureDatabase fixture;
        fixture.interactionText(1, 2, "CN1", "甲类").interactionText(1, 2, "CN2", "乙类");
        auto db = fixture.open();
        TNewPanel panel;
        panel.finding.iParam1 = 1;
        panel.finding.iParam2 = 2;
        panel.finding.sParam1 = "甲";
        panel.finding.sParam2 = "乙";
        // The label belongs to the panel and is deleted with it. The handlers get the label, as in
        // a double click, and must find the panel through its parents.
        auto* label = new QLabel(&panel);
        const DetailContext context { *db, engine::CheckKind::Group, nullptr, true };

        test::ScriptedPrompter prompter;
        // One window is queued for the three handler calls below, so the second and third must
        // open nothing. The class 乙类 shows that the panel's numbers 1 and 2 reached the database
        // lookup.
        inspect<TfrmDrugDrug>(
            prompter, [](TfrmDrugDrug& window) { QCOMPARE(window.lblDrug2->text(), QStringLiteral("--属于 乙类")); });
        DrugDrugDblClk(label, context);
        // A reaction handler looks for its own panel class only.
        DrugParSDblClk(label, context);
        // This label has no parent at all, so the search ends without a panel and the handler must
        // return quietly.
        QLabel stray;
        DrugDrugDblClk(&stray, context);
        PYLO_VERIFY_PROMPTER(prompter);
        // Finding no panel is not an error for the user: no message may appear either.
        QCOMPARE(prompter.messages().size(), 0);
    }

    void findPanelLooksAtMostFourParentsUp()
    {
        QObject panel;
        QObject* child = &panel;
        QList<QObject*> chain;
        // Each object becomes the child of the one before, giving a chain of five below `panel`,
        // which owns them through their parents.
        for (int i = 0; i < 5; ++i) {
            child = new QObject(child);
            chain << child;
        }
        // The search starts with the object itself, so a matching start is returned at once and
        // not its parent, although that has the same class.
        QCOMPARE(findPanel(chain[3], "QObject"), chain[3]);
        QCOMPARE(findPanel(chain[3], "TNewPanel"), nullptr);
        // A null start is allowed and finds nothing, so a handler may pass on a sender it could
        // not determine.
        QCOMPARE(findPanel(nullptr, "QObject"), nullptr);
        QLabel label;
        QCOMPARE(findPanel(&label, "QLabel"), &label);
    }

    void reactionReportOfAGroupReview()
    {
        test::FixtureDatabase fixture;
        // The keys 9 and 4 match reactionPanel(). Drug 11 is tied to that pair as a related drug,
        // and its main name is what the tab for similar drugs lists.
        fixture.reactionText(9, 4, "CN1", "青霉素类")
            .reactionText(9, 4, "CN2", "头孢类")
            .reactionText(9, 4, "REF", "@A@/@B@ 文献")
            .relatedDrug(11, 9, 4)
            .mainName(11, "00", "阿莫西林");
        auto db = fixture.open();
        auto panel = reactionPanel(1, QStringLiteral("皮疹"));
        test::ScriptedPrompter prompter;
        inspect<TfrmDrugPar>(prompter, [&](TfrmDrugPar& window) {
            QCOMPARE(window.windowTitle(), QStringLiteral("药物不良反应报道 --组药审查 "));
            // No result window is given in the context, so the window keeps its own size.
            QCOMPARE(window.size(), QSize(558, 340));
            QCOMPARE(window.PageControl1->tabText(1), QStringLiteral("同类药物&L"));
            QCOMPARE(window.lblRcDrug->text(), QStringLiteral("头孢呋辛"));
            QCOMPARE(window.lblParDrug->text(), QStringLiteral("青霉素"));
            QCOMPARE(window.mmSymptom->toPlainText(), QStringLiteral("其它反应.皮疹"));
            QCOMPARE(window.Memo1->toPlainText(), kBlanks + QStringLiteral("阿莫西林"));
            QCOMPARE(window.Memo5->toPlainText(), QString());
            // In reaction texts @A@ and @B@ stand for the two class names, unlike in the
            // interaction texts, where the drug names are put in.
            QCOMPARE(window.Memo6->toPlainText(), kBlanks + QStringLiteral("青霉素类/头孢类 文献"));
            // The header fields are repeated on the other tabs, and the three copies must follow
            // the main fields.
            for (int i = 0; i < 3; ++i) {
                QCOMPARE(window.drugCopies[i]->text(), QStringLiteral("头孢呋辛"));
                QCOMPARE(window.parDrugCopies[i]->text(), QStringLiteral("青霉素"));
                QCOMPARE(window.symptomCopies[i]->toPlainText(), QStringLiteral("其它反应.皮疹"));
            }
            QCOMPARE(window.findChild<QLabel*>(QStringLiteral("Label18"))->text(), QStringLiteral("青霉素"));
        });
        showDrugParZReport(panel, { *db, engine::CheckKind::Group, nullptr, true });
        PYLO_VERIFY_PROMPTER(prompter);
    }

    void reactionReportOfASingleReview()
    {
        test::FixtureDatabase fixture;
        auto db = fixture.open();
        // With symptom number 0 the free text must not show up, which the empty symptom field
        // below confirms.
        auto panel = reactionPanel(0, QStringLiteral("ignored"));
        test::ScriptedPrompter prompter;
        inspect<TfrmDrugSglPar>(prompter, [&](TfrmDrugSglPar& window) {
            QCOMPARE(window.windowTitle(), QStringLiteral("药物不良反应报道 --单药审查 "));
            // A single review has no drug from the history, so this window lacks the label
            // altogether and the pointer is null. Code shared with the group window must test it
            // before use.
            QVERIFY(window.lblParDrug == nullptr);
            QVERIFY(window.findChild<QLabel*>(QStringLiteral("lblDrug2Title")) == nullptr);
            QCOMPARE(window.mmSymptom->toPlainText(), QString());
            QCOMPARE(window.findChild<QLabel*>(QStringLiteral("Label10"))->text(), QStringLiteral("头孢呋辛"));
            // Even an empty database leaves the three headings, with the same line breaks between
            // sections as in the interaction window.
            QCOMPARE(window.rdtAllContent->toPlainText(),
                     QStringLiteral("其它结构相关药物：\n\n\n讨论：\n\n\n文献：\n"));
        });
        showDrugParSReport(panel, { *db, engine::CheckKind::Single, nullptr, true });
        PYLO_VERIFY_PROMPTER(prompter);
    }

    void duplicateReportShowsAndPrintsWhatTheEngineGives_data()
    {
        QTest::addColumn<bool>("sameIngredient");
        QTest::addColumn<bool>("single");
        QTest::newRow("same therapeutic group, texts of its rule") << false << false;
        QTest::newRow("same ingredient, texts of its own") << true << false;
        QTest::newRow("a group the drug of a single review belongs to") << false << true;
    }

    void duplicateReportShowsAndPrintsWhatTheEngineGives()
    {
        QFETCH(bool, sameIngredient);
        QFETCH(bool, single);
        test::FixtureDatabase fixture;
        // The three texts hang on the prefix M01A, which the panel carries only when the drugs
        // share a group. For the same ingredient the prefix is empty, so these rows do not apply.
        for (const auto& [type, text] :
             { std::pair { "WHY", "两种非甾体抗炎药合用，出血危险叠加。" }, std::pair { "MAN", "只保留一种。" },
               std::pair { "REF", "Lanas A. Gut. 2006." } }) {
            fixture.row("duplicategroup_text",
                        { { "atcprefix", data::textValue("M01A") },
                          { "texttype", data::textValue(type) },
                          { "c_text", data::textValue(text) } });
        }
        auto db = fixture.open();
        engine::DuplicatePanel panel;
        panel.name = "npdu1";
        panel.sParam1 = sameIngredient ? "对乙酰氨基酚" : "布洛芬";
        // In a single review there is no second drug. Otherwise the name follows the kind of
        // duplicate.
        panel.sParam2 = single ? "" : sameIngredient ? "氨酚伪麻" : "双氯芬酸";
        panel.sKind = sameIngredient ? "相同成分" : "同组药物";
        panel.sShared = sameIngredient ? "对乙酰氨基酚" : "M01A 非甾体抗炎药";
        panel.sAtcPrefix = sameIngredient ? "" : "M01A";
        panel.sRate = "无";
        panel.sGrade = sameIngredient ? "严重" : "中等";
        panel.sDoc = "确证，已充分证实";
        panel.grading = { engine::Onset::None, sameIngredient ? engine::Severity::Major : engine::Severity::Moderate,
                          engine::Documentation::WellEstablished };
        const engine::CheckKind kindOfReview = single ? engine::CheckKind::Single : engine::CheckKind::Group;
        // The expected texts come from the engine itself. The test thus checks that window and
        // paper pass them on unchanged, whatever their wording.
        const engine::DuplicateDetail detail = engine::buildDuplicateDetail(*db, panel, kindOfReview);
        // Empty texts would make the later comparisons pass without proving anything, so they are
        // ruled out first.
        QVERIFY(!detail.why.empty() && !detail.management.empty() && !detail.references.empty());
        if (!sameIngredient) {
            QCOMPARE(QString::fromStdString(detail.why), QStringLiteral("两种非甾体抗炎药合用，出血危险叠加。"));
        }
        const QString why = QString::fromStdString(detail.why);
        const QString management = QString::fromStdString(detail.management);
        const QString references = QString::fromStdString(detail.references);
        const QString kind = QString::fromStdString(panel.sKind);
        const QString shared = QString::fromStdString(panel.sShared);

        test::TempDirectory directory;
        const QString path = QString::fromStdString(directory.file("duplicate.pdf"));
        const bool noPrinter = QPrinterInfo::defaultPrinter().isNull();
        test::ScriptedPrompter prompter;
        bool looked = false;
        inspect<TfrmDrugDup>(prompter, [&](TfrmDrugDup& window) {
            looked = true;
            QCOMPARE(window.windowTitle(),
                     single ? QStringLiteral("重复用药报告 --单药审查 ") : QStringLiteral("重复用药报告 --组药审查 "));
            QCOMPARE(app::helpTopicOf(window.rdtAllContent), QStringLiteral("duplicate-detail"));
            QCOMPARE(window.PageControl1->count(), 4);
            QCOMPARE(window.PageControl1->tabText(1), QStringLiteral("说 明 &E"));
            for (int tab = 0; tab < 4; ++tab) {
                const TfrmDrugDup::Header& header = window.header(tab);
                QCOMPARE(header.drug1->text(), QString::fromStdString(panel.sParam1));
                QCOMPARE(header.drug2->text(), QString::fromStdString(panel.sParam2));
                QCOMPARE(header.kind->text(), kind + QStringLiteral("："));
                QCOMPARE(header.shared->text(), shared);
                // Without a second drug its row is not left blank.
                QCOMPARE(header.drug2->isHidden(), single);
                // The row of the kind lies 18 pixels below the second drug, or moves up into that
                // drug's row when there is none.
                QCOMPARE(header.kind->y(), single ? header.drug2->y() : header.drug2->y() + 18);
                QVERIFY(header.rate->y() > header.kind->y());
                // What is shared stands clear of its caption.
                QVERIFY(header.shared->x() > header.kind->geometry().right());
                QCOMPARE(header.grade->text(), QString::fromStdString(panel.sGrade));
                QCOMPARE(badgeOf(header.grade), badge(engine::gradingColourOf(panel.grading.severity)));
                QCOMPARE(badgeOf(header.doc), badge(engine::gradingColourOf(panel.grading.documentation)));
            }
            QCOMPARE(window.Memo1->toPlainText(), why);
            QCOMPARE(window.Memo2->toPlainText(), management);
            QCOMPARE(window.Memo3->toPlainText(), references);
            QCOMPARE(window.rdtAllContent->toPlainText(),
                     QStringLiteral("说明：\n") + why + QStringLiteral("\n\n处理：\n") + management
                         + QStringLiteral("\n\n文献：\n") + references);
            // The button is pressed only when no printer is installed, because the queued question
            // and file dialog belong to that path; nothing is sent to a real printer.
            if (noPrinter) {
                expectSavedPdf(prompter, path);
                window.BitBtn1Click();
            }
        });
        // With the preview switched off, the print button leads straight to the question about the
        // missing printer.
        showDrugDupReport(panel, { *db, kindOfReview, nullptr, false });
        PYLO_VERIFY_PROMPTER(prompter);
        QVERIFY(looked);
        // The skip comes after the window checks, so those still count on a machine with a
        // printer; only the PDF part is left out.
        if (!noPrinter) {
            QSKIP("a printer is installed here: the report was not saved as PDF");
        }
        // On paper: the same texts, in the order of the window.
        const QString text = test::pdfText(path, true);
        QString missing;
        // Only the beginnings of the long texts are searched for, so a line break further on in
        // the paragraph does not matter. On failure `missing` and the whole PDF text are printed.
        QVERIFY2(test::appearInOrder(
                     text,
                     { QStringLiteral("倡导合理用药"), QStringLiteral("[PYLO]重复用药审查报告"),
                       QString::fromStdString(panel.sParam1), QString::fromStdString(panel.sParam2),
                       QStringLiteral("反应快慢："), QStringLiteral("严重程度："), QString::fromStdString(panel.sGrade),
                       QStringLiteral("确证水平："), QStringLiteral("确证，已充分证实"), kind + QStringLiteral("："),
                       shared, QStringLiteral("说明："), why.left(10), QStringLiteral("处理："), management.left(6),
                       QStringLiteral("文献："), references.left(8), QStringLiteral("以上信息仅供参考") },
                     &missing),
                 qPrintable(missing + QStringLiteral("\n") + text));
    }

    void printedInteractionReportHasTrimmedTexts()
    {
        // The order is each drug followed by its class line, then onset, severity and
        // documentation, then result, mechanism, handling, discussion and references. Being
        // strings throughout, swapped entries would still compile.
        InteractionReportTexts texts { QStringLiteral("华法林"),
                                       QStringLiteral("--属于 抗凝药"),
                                       QStringLiteral("酒精"),
                                       QString(),
                                       QStringLiteral("迟现"),
                                       QStringLiteral("中等"),
                                       QStringLiteral("确证，未充分证实"),
                                       kBlanks + QStringLiteral("结果 正文\r\r"),
                                       QString(),
                                       QString(),
                                       QString(),
                                       kBlanks + QStringLiteral("文献") };
        const TfrmQrDDDetail report(texts, QStringLiteral("2026/12/15"));
        const QStringList printed = textsOf(report.qrpMain());
        // The list is searched for whole items, so this passes only if the leading blanks and the
        // trailing returns are gone while the blank inside the text is kept.
        QVERIFY(printed.contains(QStringLiteral("结果 正文")));
        QVERIFY(printed.contains(QStringLiteral("文献")));
        // Three of the sections are empty here, yet their headings must still be printed.
        for (const char* fixed : { "[PYLO]药物相互作用审查报告", "结果：", "机理：", "处理：", "讨论：", "文献：",
                                   "确证水平：", "倡导合理用药", "以上信息仅供参考,任何情况下不做为法律上的依据" }) {
            QVERIFY2(printed.contains(QString::fromUtf8(fixed)), fixed);
        }
        // The two captions differ in one character, so this keeps the wrong one from appearing
        // beside the right one.
        QVERIFY(!printed.contains(QStringLiteral("确认水平：")));
    }

    void historyDrugIsPrintedOnlyWhenGiven_data()
    {
        QTest::addColumn<QString>("parDrug");
        QTest::addColumn<bool>("printed");
        QTest::newRow("group review") << "青霉素" << true;
        QTest::newRow("single review") << "" << false;
        // Blanks and returns count as no drug, so the decision has to be made on the trimmed text
        // and not on its length.
        QTest::newRow("blanks only") << "  \r " << false;
    }

    void historyDrugIsPrintedOnlyWhenGiven()
    {
        QFETCH(QString, parDrug);
        QFETCH(bool, printed);
        const TfrmQrParDetail report(
            { QStringLiteral("头孢呋辛"), parDrug, QStringLiteral("药疹；"), QString(), QString(), QString() },
            QStringLiteral("2026/12/15"));
        QCOMPARE(report.parDrugPrinted(), printed);
        // What the report says of itself must agree with what is laid out: the caption of the
        // history drug may not stand there alone.
        QCOMPARE(textsOf(report.qrpMain()).contains(QStringLiteral("[曾有不良反应药物]")), printed);
    }

    void printButtonWithoutPrinterSavesTheReportAsPdf()
    {
        if (!QPrinterInfo::defaultPrinter().isNull()) {
            QSKIP("a printer is installed here");
        }
        test::FixtureDatabase fixture;
        fixture.reactionText(9, 4, "DIS", "讨论正文");
        auto db = fixture.open();
        // Symptom number 32 without a free text is printed as 药疹；, which the PDF check below looks
        // for.
        auto panel = reactionPanel(32, QString());
        test::TempDirectory directory;
        const QString path = QString::fromStdString(directory.file("detail.pdf"));
        test::ScriptedPrompter prompter;
        inspect<TfrmDrugPar>(prompter, [&](TfrmDrugPar& window) {
            expectSavedPdf(prompter, path);
            window.BitBtn1Click();
        });
        showDrugParZReport(panel, { *db, engine::CheckKind::Group, nullptr, false });
        PYLO_VERIFY_PROMPTER(prompter);
        const QString text = test::pdfText(path, true);
        QString missing;
        // Related drugs and references have no text in the fixture, so this also shows that their
        // headings are printed in place, around the one text given.
        QVERIFY2(test::appearInOrder(text,
                                     { "倡导合理用药", "[PYLO]药物不良反应审查报告", "[处方药物]", "头孢呋辛",
                                       "[曾有不良反应药物]", "青霉素", "曾有不良反应症状：", "药疹；",
                                       "其它结构相关药物：", "讨论：", "讨论正文", "文献：", "以上信息仅供参考" },
                                     &missing),
                 qPrintable(missing + QStringLiteral("\n") + text));
    }

    void printButtonWithPreviewOpensThePreview()
    {
        test::FixtureDatabase fixture;
        auto db = fixture.open();
        auto panel = interactionPanel(1, 2, QStringLiteral("甲"), QStringLiteral("乙"));
        test::ScriptedPrompter prompter;
        test::TempDirectory directory;
        const QString path = QString::fromStdString(directory.file("from-preview.pdf"));
        const bool noPrinter = QPrinterInfo::defaultPrinter().isNull();
        bool previewed = false;
        QString proposed;
        // The dialogs are nested: the preview opens from the window, and the question and file
        // dialog from the preview. Each level queues its answers from within the callback of the
        // one above, just before the step that needs them.
        inspect<TfrmDrugDrug>(prompter, [&](TfrmDrugDrug& window) {
            prompter.expectDialog([&](QDialog& dialog) {
                previewed = qobject_cast<QPrintPreviewDialog*>(&dialog) != nullptr;
                // With a printer installed the test stops at seeing the preview, so it does not
                // start a real print job.
                if (!previewed || !noPrinter) {
                    return int(QDialog::Rejected);
                }
                // The preview's own print button, with no printer: the same
                // question and save dialog as printing without a preview.
                prompter.expectMessage(QStringLiteral("提示信息"), QString::fromUtf8(kNoPrinterQuestion),
                                       QMessageBox::Yes);
                prompter.expectDialog([&](QDialog& save) {
                    auto* files = qobject_cast<QFileDialog*>(&save);
                    if (files == nullptr) {
                        return int(QDialog::Rejected);
                    }
                    // The proposed name must be read before selectFile() replaces it with the
                    // test's own path.
                    proposed = files->selectedFiles().value(0);
                    files->selectFile(path);
                    return int(QDialog::Accepted);
                });
                // The print action is looked up by its label. Translating that label in Qt's own
                // context keeps the search working when a translation is loaded.
                const QString print = QCoreApplication::translate("QPrintPreviewDialog", "Print");
                for (QAction* action : dialog.findChildren<QAction*>()) {
                    if (action->text() == print) {
                        action->trigger();
                    }
                }
                return int(QDialog::Rejected);
            });
            window.BitBtn1Click();
        });
        showDrugDrugReport(panel, { *db, engine::CheckKind::Group, nullptr, true });
        PYLO_VERIFY_PROMPTER(prompter);
        QVERIFY(previewed);
        if (noPrinter) {
            // Named after the detail report, not a summary, and written where the user chose.
            QVERIFY2(QFileInfo(proposed).fileName().startsWith(QStringLiteral("药物相互作用审查报告_")),
                     qPrintable(proposed));
            QVERIFY(test::pdfText(path).contains(QStringLiteral("[PYLO]药物相互作用审查报告")));
        }
    }

    void failureOfThePreviewsPrintButtonIsLoggedAndShownAndThePreviewStays()
    {
        test::ProgramDirectory program(false);
        // Makes the program directory current, since the log is read from there at the end.
        // Declared after `program`, it is undone before that directory object goes.
        test::CurrentDirectory current(program.path());
        test::FixtureDatabase fixture;
        auto db = fixture.open();
        test::ScriptedPrompter prompter;
        bool previewStayed = false;
        inspect<TfrmDrugDrug>(prompter, [&](TfrmDrugDrug& window) {
            prompter.expectDialog([&](QDialog& preview) {
                // The print button of the preview fails in the middle of its work.
                if (QPrinterInfo::defaultPrinter().isNull()) {
                    prompter.expectMessage(QStringLiteral("提示信息"), QString::fromUtf8(kNoPrinterQuestion),
                                           QMessageBox::Yes);
                }
                // Depending on the machine this is the print dialog or the file dialog, and it
                // throws in either case. The return type is spelled out because a body that only
                // throws would be deduced as void.
                prompter.expectDialog([](QDialog&) -> int { throw std::runtime_error("the printer went away"); });
                prompter.expectMessage(QStringLiteral("警告信息"), QStringLiteral("程序出现异常错误!请查看日志文件!"));
                const QString print = QCoreApplication::translate("QPrintPreviewDialog", "Print");
                for (QAction* action : preview.findChildren<QAction*>()) {
                    if (action->text() == print) {
                        // trigger() has to return normally. If the exception got past the handler,
                        // the line that sets `previewStayed` would not be reached.
                        action->trigger();
                    }
                }
                // The handler came back: the preview is still there for the user.
                previewStayed = true;
                return int(QDialog::Rejected);
            });
            // A real click is used here instead of a call to BitBtn1Click(), so the connection of
            // the button is tested as well.
            qobject_cast<QPushButton*>(window.BitBtn1)->click();
        });
        showDrugDrugReport(interactionPanel(1, 2, QStringLiteral("甲"), QStringLiteral("乙")),
                           { *db, engine::CheckKind::Group, nullptr, true });
        PYLO_VERIFY_PROMPTER(prompter);
        QVERIFY(previewStayed);
        // The user sees only a general warning; the text of the exception must be found in the
        // log.
        QVERIFY(QString::fromStdString(program.read("PyloLog.txt")).contains(QStringLiteral("the printer went away")));
    }

    void longReportPrintsEveryLineOnceWithHeaderFooterAndPageNumbers()
    {
        QStringList lines;
        for (int i = 1; i <= 200; ++i) {
            lines << QStringLiteral("文献第%1条").arg(i);
        }
        // The sections are short except for the references, whose 200 lines are joined with
        // returns as in stored texts, so the page breaks fall among them.
        InteractionReportTexts texts { QStringLiteral("华法林"),
                                       QStringLiteral("--属于 抗凝药"),
                                       QStringLiteral("氟康唑"),
                                       QStringLiteral("--属于 唑类"),
                                       QStringLiteral("迟现"),
                                       QStringLiteral("严重"),
                                       QStringLiteral("确证，已充分证实"),
                                       QStringLiteral("结果"),
                                       QStringLiteral("机理"),
                                       QStringLiteral("处理"),
                                       QStringLiteral("讨论"),
                                       kBlanks + lines.join(QLatin1Char('\r')) };
        const TfrmQrDDDetail report(texts, QStringLiteral("2026/12/15"));
        test::TempDirectory directory;
        const QString path = QString::fromStdString(directory.file("long.pdf"));
        QString error;
        QVERIFY2(writeReportPdf(layoutReport(report.qrpMain(), FontMeasurer()), path, &error), qPrintable(error));
        // The extracted text has a form feed between pages. Empty parts are dropped so that one at
        // the end does not count as a page.
        const QStringList pages = test::pdfText(path).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
        // At least three pages are needed to have one in the middle, which neither starts nor ends
        // the report.
        QVERIFY2(pages.size() >= 3, qPrintable(QString::number(pages.size())));
        QString body;
        for (int page = 0; page < pages.size(); ++page) {
            const QString& text = pages[page];
            QVERIFY(text.contains(QStringLiteral("倡导合理用药")));
            QVERIFY(text.contains(QStringLiteral("以上信息仅供参考")));
            QVERIFY(text.contains(QStringLiteral("2026/12/15")));
            QVERIFY2(QRegularExpression(QStringLiteral("第\\s*%1\\s*页").arg(page + 1)).match(text).hasMatch(),
                     qPrintable(text));
            body += text;
        }
        QVERIFY(test::appearInOrder(body, lines));
        for (const QString& line : lines) {
            // The line break in the search makes sure the entry ends its line. A count of one
            // rules out both a line lost at a page break and one printed on two pages.
            QCOMPARE(body.count(line + QLatin1Char('\n')), 1);
        }
    }

private:
    // A member and not a local, because the configuration path set in initTestCase() points into
    // this folder for the whole run.
    test::TempDirectory m_config;
};

} // namespace pylo::reports

// Supplies main() with the application object that the widgets need. The generated file has to be
// included after the classes with Q_OBJECT, since they are defined in this source and not in a
// header.
QTEST_MAIN(pylo::reports::DetailWindowTest)
#include "DetailWindowTest.moc"
