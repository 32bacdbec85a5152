/*
 * Drives the TfrmResult window through whole reviews and checks what ends up on its tabs: panel
 * order, captions, counts, scroll positions, window size and the release of panels on closing.
 * Each test function starts from a new fixture, database, source and window built in init() and
 * dropped in cleanup(). Findings reach the window by two routes: GroupCheck() and Single() look
 * them up in the fixture, while showReview() takes a Review record filled by hand. Either way the
 * tests read the outcome through panelsOnScreen(), which lists a tab's panels from the top down. A
 * review ends with done(), with a click on BitBtn2, or when the next review replaces it.
 */
#include "results/ResultForm.h"

#include "FixtureDatabase.h"
#include "ProgramDirectory.h"
#include "ScriptedPrompter.h"
#include "TempDirectory.h"
#include "app/HelpWindow.h"
#include "reports/GradingBadge.h"
#include "results/NewDupPanel.h"
#include "results/NewPanel.h"
#include "results/NewParSPanel.h"
#include "results/NewParZPanel.h"
#include "results/ScreeningSource.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QWheelEvent>
#include <fstream>
#include <memory>
#include <sstream>

using pylo::engine::CheckKind;
using pylo::engine::DuplicatePanel;
using pylo::engine::GroupReviewInput;
using pylo::engine::InteractionPanel;
using pylo::engine::ReactionPanel;
using pylo::engine::ResultTab;
using pylo::engine::Review;
using pylo::results::ScreeningSource;
using pylo::results::TfrmResult;
using pylo::results::TNewDupPanel;
using pylo::results::TNewPanel;
using pylo::results::TNewParSPanel;
using pylo::results::TNewParZPanel;
using pylo::test::FixtureDatabase;
using pylo::test::ScriptedPrompter;

namespace {

// Drugs 1, 2, 3 (classes 10, 20, 30) interact pairwise; drug 1 meets a food;
// history drugs 7 and 8 share a reaction class with drug 1.
void buildFixture(FixtureDatabase& fixture)
{
    // Drug numbers and class numbers differ on purpose of the checks below: the first finding must
    // carry 10 and 20 in iParam1 and iParam2, the classes, and not the drug numbers 1 and 2.
    fixture.drugClass(1, 10).drugClass(2, 20).drugClass(3, 30);
    // Only the first pair sets onset, severity and documentation. The other two rely on the
    // defaults of the fixture, and a group review at level 3 is still expected to list all three.
    fixture.interaction({ .class1 = 10, .class2 = 20, .onset = "1", .severity = "3", .documentation = "5" })
        .interaction({ .class1 = 10, .class2 = 30 })
        .interaction({ .class1 = 20, .class2 = 30 })
        .interaction({ .class1 = 10, .class2 = 901, .type = "F", .side1 = 7, .side2 = 1 });
    // The second text supplies the food's name in the finding: with the prescription name 甲药 the
    // panel title becomes "1. 甲药 和 富含维生素K的食物".
    fixture.interactionTexts(10, 901, "香豆素类", "富含维生素K的食物");
    // Reaction classes are numbered apart from the interaction classes: drug 1 is in reaction
    // class 4 and in interaction class 10. The sum 33 comes back unchanged as iParam3 of the
    // single review's reaction panel.
    fixture.reactionClass(1, 4).reactionClass(7, 9).reactionClass(8, 9).reaction(4, 9, 32 + 1);
    // CN1 names the side of class 4 and CN2 the side of class 9, which gives the single review its
    // title "甲药(头孢菌素类)与青霉素类".
    fixture.reactionText(4, 9, "CN1", "头孢菌素类").reactionText(4, 9, "CN2", "青霉素类");
}

// The lists run in parallel: entry i of the names belongs to entry i of the prescription or the
// history. Drug 8 is the second history entry, so its panel must show 阿莫西林 and the free text 口唇肿胀.
// An entry added to one list needs its partner in the others.
GroupReviewInput groupInput()
{
    GroupReviewInput input;
    input.prescription = { { 1, 7 }, { 2, 7 }, { 3, 7 } };
    input.prescriptionNames = { "甲药", "乙药", "丙药" };
    input.history = { { 7, 32 }, { 8, 1 } };
    input.historyNames = { "青霉素", "阿莫西林" };
    input.otherReactionTexts = { "", "口唇肿胀" };
    return input;
}

// Keeps the order of the list, so comparing the names also checks the order on the screen.
QStringList namesOf(const QList<QObject*>& panels)
{
    QStringList names;
    for (const QObject* panel : panels) {
        names.append(panel->objectName());
    }
    return names;
}

// Reads through Qt's property system, so it needs no cast and works for panels of different types.
// A misspelt property name gives empty strings here, not an error.
QStringList propertyOf(const QList<QObject*>& panels, const char* name)
{
    QStringList values;
    for (const QObject* panel : panels) {
        values.append(panel->property(name).toString());
    }
    return values;
}

// A review record with the given numbers of panels, as the plain layer builds it.
Review reviewOf(int dd, int df, int par, CheckKind kind, int level)
{
    Review review;
    review.iCheckKind = kind;
    review.iDocLevel = level;
    review.status = 0;
    for (int i = 1; i <= dd; ++i) {
        InteractionPanel panel;
        // The panel pushed last gets the highest number in its name and stands at the top of its
        // tab, so two panels are listed as npld2, npld1.
        panel.name = "npld" + std::to_string(i);
        review.drugDrugPanels.push_back(panel);
    }
    for (int i = 1; i <= df; ++i) {
        InteractionPanel panel;
        panel.name = "nplf" + std::to_string(i);
        review.drugFoodPanels.push_back(panel);
    }
    // Reaction names count from 0 but the numbers shown count from 1: nplp0 carries number 1 and
    // nplp1 number 2.
    for (int i = 0; i < par; ++i) {
        ReactionPanel panel;
        panel.name = "nplp" + std::to_string(i);
        panel.sNumber = std::to_string(i + 1);
        review.reactionPanels.push_back(panel);
    }
    // The counts are stored beside the panel lists and not worked out from them, so whoever adds
    // panels to the record by hand must set the matching count too.
    review.iDDCount = dd;
    review.iDFCount = df;
    review.iParCount = par;
    review.captions.TabSheet1 = "   药物与药物:  " + std::to_string(dd) + " 条 ";
    review.captions.TabSheet2 = "   药物与食物:  " + std::to_string(df) + " 条 ";
    review.captions.TabSheet3 = "   药物不良反应:  " + std::to_string(par) + " 条 ";
    review.captions.TabSheet4 = "   重复用药:  0 条 ";
    // Duplicates do not enter this sum. A test that adds them afterwards sets printEnabled,
    // iDupCount and the TabSheet4 caption itself.
    review.printEnabled = dd + df + par > 0;
    return review;
}

// Duplicate panels as a group review makes them: numbered from the last back.
std::vector<DuplicatePanel> duplicatePanels()
{
    // Comes first in the list but carries number 2 in its title: the list is turned round on the
    // screen, so npdu2 with number 1 stands above it.
    DuplicatePanel group;
    group.name = "npdu1";
    group.sDrugName = "2. 布洛芬 和 双氯芬酸";
    group.sKind = "同组药物";
    group.sShared = "M01A 非甾体抗炎药";
    group.sContent = "同组药物：M01A 非甾体抗炎药";
    group.sAtcPrefix = "M01A";
    group.sRate = "无";
    group.sGrade = "中等";
    group.sDoc = "确证，未充分证实";
    group.grading
        = { pylo::engine::Onset::None, pylo::engine::Severity::Moderate, pylo::engine::Documentation::Established };
    group.iPosition1 = 3;
    group.iPosition2 = 4;
    group.sParam1 = "布洛芬";
    group.sParam2 = "双氯芬酸";
    DuplicatePanel same;
    same.name = "npdu2";
    same.sDrugName = "1. 对乙酰氨基酚 和 氨酚伪麻";
    same.sKind = "相同成分";
    same.sShared = "对乙酰氨基酚";
    same.sContent = "相同成分：对乙酰氨基酚";
    same.sRate = "无";
    same.sGrade = "严重";
    same.sDoc = "确证，已充分证实";
    // The severity given here decides the badge that the test of the fourth tab expects: Major
    // must come out red.
    same.grading
        = { pylo::engine::Onset::None, pylo::engine::Severity::Major, pylo::engine::Documentation::WellEstablished };
    same.iPosition1 = 1;
    same.iPosition2 = 2;
    same.sParam1 = "对乙酰氨基酚";
    same.sParam2 = "氨酚伪麻";
    return { group, same };
}

} // namespace

class ResultFormTest : public QObject
{
    Q_OBJECT

private slots:
    // The window keeps its size in the user's configuration: here a folder of the test's own.
    void initTestCase()
    {
        // QtTest runs this once before the first init(), so the variable is in place before any
        // window is built. The folder belongs to the test object and lasts until all tests are
        // done.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(QString::fromStdString(m_config.path().string())));
    }
    void init();
    void cleanup();

    void groupReviewStacksNumberedPanelsOnTheirTabs();
    void singleReviewShowsSingleReactionPanels();
    void closeReleasesEveryPanelOfTheReview_data();
    void closeReleasesEveryPanelOfTheReview();
    void tabAndCaptionFollowTheCountsAndTheKind_data();
    void tabAndCaptionFollowTheCountsAndTheKind();
    void aFailedReviewIsLoggedOnceAndShowsAnEmptyWindow();
    void aReviewLeftOpenGivesWayToTheNext();
    void aDatabaseThatIsNotOpenEndsTheReviewEmpty();
    void panelsBuildTheirControlsWhenScrolledIntoView();
    void everyReviewOpensEachTabAtTheTop();
    void theWindowGrowsWithItsPanelsAndKeepsItsSize();
    void duplicatesStandOnTheFourthTabWithTheirCount();

private:
    pylo::test::TempDirectory m_config;
    // Declared in the order in which init() fills them, each one being made from those above it.
    // Destruction of the test object then runs the other way, as cleanup() does.
    std::unique_ptr<FixtureDatabase> m_fixture;
    std::unique_ptr<pylo::data::ReferenceDatabase> m_db;
    std::unique_ptr<ScreeningSource> m_source;
    std::unique_ptr<TfrmResult> m_window;
};

void ResultFormTest::init()
{
    m_fixture = std::make_unique<FixtureDatabase>();
    buildFixture(*m_fixture);
    m_db = m_fixture->open();
    // The lambda reads m_db anew at each call and keeps no pointer of its own. A test can
    // therefore reset m_db in the middle and the source hands out null from then on.
    m_source = std::make_unique<ScreeningSource>([this] { return m_db.get(); });
    m_window = std::make_unique<TfrmResult>(*m_source, nullptr);
}

void ResultFormTest::cleanup()
{
    // The reverse of the order in init(): the window goes first, while the source and the database
    // it was built on still exist.
    m_window.reset();
    m_source.reset();
    m_db.reset();
    m_fixture.reset();
}

void ResultFormTest::groupReviewStacksNumberedPanelsOnTheirTabs()
{
    ScriptedPrompter prompter;
    TfrmResult& w = *m_window;
    w.GroupCheck(groupInput(), 3);
    w.show();
    // The vertical positions compared at the end come from the layout, so the window has to be up
    // before they mean anything.
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // Drug-drug panels read 1, 2, 3 from the top: the last one created stands on top.
    const QList<QObject*> dd = w.panelsOnScreen(ResultTab::DrugDrug);
    // Three drugs give the pairs 1-2, 1-3 and 2-3. They are numbered from the top, while the names
    // count in order of creation, so npld3 shows number 1 and npld1 number 3.
    QCOMPARE(namesOf(dd), (QStringList { "npld3", "npld2", "npld1" }));
    QCOMPARE(propertyOf(dd, "sDrugName"), (QStringList { "1. 甲药 和 乙药", "2. 甲药 和 丙药", "3. 乙药 和 丙药" }));
    auto* top = qobject_cast<TNewPanel*>(dd[0]);
    QVERIFY(top != nullptr);
    QCOMPARE(top->lblPairName->text(), QStringLiteral("1. 甲药 和 乙药"));
    QCOMPARE(top->lblRateValue->text(), QStringLiteral("迟现"));
    QCOMPARE(top->property("iParam1").toInt(), 10);
    QCOMPARE(top->property("iParam2").toInt(), 20);
    QCOMPARE(top->cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(top->parentWidget(), w.slbBox1->widget());
    // The list holds the panels in order of creation, the opposite of the order on the screen:
    // npld1, npld2, npld3.
    QCOMPARE(*w.lstDDPanels,
             (QList<QPointer<TNewPanel>> { qobject_cast<TNewPanel*>(dd[2]), qobject_cast<TNewPanel*>(dd[1]), top }));

    const QList<QObject*> df = w.panelsOnScreen(ResultTab::DrugFood);
    QCOMPARE(namesOf(df), QStringList { "nplf1" });
    QCOMPARE(df[0]->property("sDrugName").toString(), QStringLiteral("1. 甲药 和 富含维生素K的食物"));

    // Reactions are created from number 1 up and so read highest first.
    const QList<QObject*> par = w.panelsOnScreen(ResultTab::Reaction);
    QCOMPARE(namesOf(par), (QStringList { "nplp1", "nplp0" }));
    QCOMPARE(propertyOf(par, "sNumber"), (QStringList { "2", "1" }));
    QCOMPARE(propertyOf(par, "sParDrugName"), (QStringList { "阿莫西林", "青霉素" }));
    QCOMPARE(par[0]->property("sParam3").toString(), QStringLiteral("口唇肿胀"));
    QVERIFY(qobject_cast<TNewParZPanel*>(par[0]) != nullptr);
    // Group and single reviews keep their reaction panels in separate lists, and the list of the
    // other kind stays null, not empty.
    QCOMPARE(w.lstParZPanels->size(), 2);
    QVERIFY(!w.lstParSPanels);

    QCOMPARE(w.PageControl1->tabText(0), QStringLiteral("   药物与药物:  3 条 "));
    QCOMPARE(w.PageControl1->tabText(1), QStringLiteral("   药物与食物:  1 条 "));
    QCOMPARE(w.PageControl1->tabText(2), QStringLiteral("   药物不良反应:  2 条 "));
    QCOMPARE(w.iDDCount, 3);
    QCOMPARE(w.iDFCount, 1);
    QCOMPARE(w.iParCount, 2);
    // A group review is kind 1 here and a single review kind 0, as the next test checks.
    QCOMPARE(w.iCheckKind, 1);
    QCOMPARE(w.iDocLevel, 3);
    QVERIFY(w.btnPrint->isEnabled());
    QCOMPARE(w.PageControl1->currentIndex(), 0);
    QCOMPARE(w.windowTitle(), QStringLiteral("药物与药物相互作用摘要 --组药审查 (确证水平: 基本确定，未充分证实 )"));

    // On screen the panels stand one below the other in that order.
    QVERIFY(qobject_cast<QWidget*>(dd[0])->y() < qobject_cast<QWidget*>(dd[1])->y());
    QVERIFY(qobject_cast<QWidget*>(dd[1])->y() < qobject_cast<QWidget*>(dd[2])->y());
    PYLO_VERIFY_PROMPTER(prompter);
}

void ResultFormTest::singleReviewShowsSingleReactionPanels()
{
    ScriptedPrompter prompter;
    TfrmResult& w = *m_window;
    w.Single(1, QStringLiteral("甲药"), 1);
    QCOMPARE(w.iCheckKind, 0);
    // Class 10 of drug 1 stands in the pairs with 20 and 30, which gives two panels. The pair
    // 20-30 does not concern this drug.
    QCOMPARE(namesOf(w.panelsOnScreen(ResultTab::DrugDrug)), (QStringList { "npld2", "npld1" }));
    const QList<QObject*> par = w.panelsOnScreen(ResultTab::Reaction);
    QCOMPARE(par.size(), 1);
    auto* panel = qobject_cast<TNewParSPanel*>(par[0]);
    QVERIFY(panel != nullptr);
    QCOMPARE(panel->objectName(), QStringLiteral("nplp0"));
    QCOMPARE(panel->sDrugName, QStringLiteral("甲药(头孢菌素类)与青霉素类"));
    QCOMPARE(panel->iParam3, 33);
    QCOMPARE(w.lstParSPanels->size(), 1);
    QVERIFY(!w.lstParZPanels);
    w.show();
    // The review has drug-drug findings and so opens on the first tab. The reaction panel builds
    // its controls only once it comes into view, so its tab must be brought forward before the
    // labels are read.
    w.PageControl1->setCurrentIndex(2);
    // Single() was given the drug's name, and the title ends with it. The reaction title states no
    // documentation level, unlike those of the two interaction tabs.
    QCOMPARE(w.windowTitle(), QStringLiteral("药物不良反应摘要 --单药审查  —— 甲药"));
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // Building happens in the event loop, so the check is repeated until it holds and not made
    // just once.
    QTRY_VERIFY(panel->childrenBuilt());
    QCOMPARE(panel->lblDrugValue->text(), panel->sDrugName);
    QCOMPARE(panel->lblNumber->text(), QStringLiteral("1."));
    PYLO_VERIFY_PROMPTER(prompter);
}

void ResultFormTest::closeReleasesEveryPanelOfTheReview_data()
{
    QTest::addColumn<bool>("group");
    QTest::newRow("group review") << true;
    QTest::newRow("single review") << false;
}

void ResultFormTest::closeReleasesEveryPanelOfTheReview()
{
    QFETCH(bool, group);
    ScriptedPrompter prompter;
    TfrmResult& w = *m_window;
    if (group) {
        w.GroupCheck(groupInput(), 1);
    } else {
        w.Single(1, QStringLiteral("甲药"), 1);
    }
    // QPointer turns null by itself when its object is destroyed, which lets the test ask after
    // the closing whether each panel is gone without touching freed memory.
    QList<QPointer<QObject>> panels;
    for (auto tab : { ResultTab::DrugDrug, ResultTab::DrugFood, ResultTab::Reaction }) {
        for (QObject* panel : w.panelsOnScreen(tab)) {
            panels.append(panel);
        }
    }
    // The group review gives 3 + 1 + 2 = 6 panels and the single review 2 + 1 + 1 = 4. The bound
    // guards the loop below against passing on an empty list.
    QVERIFY(panels.size() >= 4);
    const QPointer<QScrollArea> box3 = w.slbBox3;
    QVERIFY(box3 != nullptr);
    // A panel already gone is skipped.
    delete panels.first().data();

    w.show();
    // The button closes the window with result 1, the same code the other tests pass to done().
    QTest::mouseClick(w.BitBtn2, Qt::LeftButton);
    QCOMPARE(w.result(), 1);
    QVERIFY(!w.isVisible());
    for (const auto& panel : panels) {
        QVERIFY(panel.isNull());
    }
    // The scroll box of the reactions goes with its panels. Both the copy taken before and the
    // window's own pointer must be null, so code that runs after closing may not use slbBox3
    // before the next review.
    QVERIFY(box3.isNull());
    QVERIFY(w.slbBox3.isNull());
    QVERIFY(!w.lstDDPanels && !w.lstDFPanels && !w.lstParZPanels && !w.lstParSPanels);
    QVERIFY(w.panelsOnScreen(ResultTab::DrugDrug).isEmpty());
    QVERIFY(w.panelsOnScreen(ResultTab::DrugFood).isEmpty());
    QVERIFY(w.panelsOnScreen(ResultTab::Reaction).isEmpty());
    // The captions keep the last counts.
    QCOMPARE(w.PageControl1->tabText(1), QStringLiteral("   药物与食物:  1 条 "));
    PYLO_VERIFY_PROMPTER(prompter);
}

void ResultFormTest::tabAndCaptionFollowTheCountsAndTheKind_data()
{
    // The three counts, the kind and the level are the input. The tab and the title shown are
    // expected on opening, and the last three captions as each tab is chosen in turn. No row has
    // duplicates, which a test further down covers.
    QTest::addColumn<int>("dd");
    QTest::addColumn<int>("df");
    QTest::addColumn<int>("par");
    QTest::addColumn<bool>("group");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("drugCaption");
    QTest::addColumn<QString>("foodCaption");
    QTest::addColumn<QString>("reactionCaption");
    QTest::newRow("drug-drug findings") << 2 << 1 << 1 << true << 3 << 0
                                        << "药物与药物相互作用摘要 --组药审查 (确证水平: 基本确定，未充分证实 )"
                                        << "药物与药物相互作用摘要 --组药审查 (确证水平: 基本确定，未充分证实 )"
                                        << "药物与食物相互作用摘要 --组药审查 (确证水平: 基本确定，未充分证实 )"
                                        << "药物不良反应摘要 --组药审查 ";
    // The caption on show names the tab made active.
    QTest::newRow("only food: food tab, food caption")
        << 0 << 2 << 0 << true << 5 << 1 << "药物与食物相互作用摘要 --组药审查 (确证水平: 确定，已充分证实 )"
        << "药物与药物相互作用摘要 --组药审查 (确证水平: 确定，已充分证实 )"
        << "药物与食物相互作用摘要 --组药审查 (确证水平: 确定，已充分证实 )"
        << "药物不良反应摘要 --组药审查 ";
    QTest::newRow("only reactions, single review: reaction caption")
        << 0 << 0 << 3 << false << 1 << 2 << "药物不良反应摘要 --单药审查 "
        << "药物与药物相互作用摘要 --单药审查 (确证水平: 不确定，仅见报道 )"
        << "药物与食物相互作用摘要 --单药审查 (确证水平: 不确定，仅见报道 )"
        << "药物不良反应摘要 --单药审查 ";
    // Level 0 has no wording, so the place after the colon stays blank. With no findings at all
    // the window falls back to the first tab.
    QTest::newRow("nothing found, level outside 1..5")
        << 0 << 0 << 0 << false << 0 << 0 << "药物与药物相互作用摘要 --单药审查 (确证水平:  )"
        << "药物与药物相互作用摘要 --单药审查 (确证水平:  )"
        << "药物与食物相互作用摘要 --单药审查 (确证水平:  )"
        << "药物不良反应摘要 --单药审查 ";
}

void ResultFormTest::tabAndCaptionFollowTheCountsAndTheKind()
{
    QFETCH(int, dd);
    QFETCH(int, df);
    QFETCH(int, par);
    QFETCH(bool, group);
    QFETCH(int, level);
    QFETCH(int, tab);
    QFETCH(QString, shown);
    QFETCH(QString, drugCaption);
    QFETCH(QString, foodCaption);
    QFETCH(QString, reactionCaption);
    ScriptedPrompter prompter;
    TfrmResult& w = *m_window;
    // The window remembers the tab of the review before.
    w.PageControl1->setCurrentIndex(2);
    // The record holds no drug name, so the single-review titles expected here end after 单药审查,
    // without the name that Single() adds.
    w.showReview(reviewOf(dd, df, par, group ? CheckKind::Group : CheckKind::Single, level));
    QCOMPARE(w.btnPrint->isEnabled(), dd + df + par > 0);
    w.show();
    QCOMPARE(w.PageControl1->currentIndex(), tab);
    QCOMPARE(w.windowTitle(), shown);

    // When the first tab is already active this call changes nothing and Qt sends no tab change,
    // so the title must have been right from the opening on.
    w.PageControl1->setCurrentIndex(0);
    QCOMPARE(w.windowTitle(), drugCaption);
    w.PageControl1->setCurrentIndex(1);
    QCOMPARE(w.windowTitle(), foodCaption);
    w.PageControl1->setCurrentIndex(2);
    QCOMPARE(w.windowTitle(), reactionCaption);
    w.done(1);
    PYLO_VERIFY_PROMPTER(prompter);
}

void ResultFormTest::aFailedReviewIsLoggedOnceAndShowsAnEmptyWindow()
{
    pylo::test::ProgramDirectory directory(false);
    // The log file is read back from this directory further down, so it has to be the current one
    // before the failing review runs.
    pylo::test::CurrentDirectory current(directory.path());
    ScriptedPrompter prompter;
    TfrmResult& w = *m_window;
    // A review with one finding on each tab comes first, so that there are panels, counts and
    // captions that the failed one can clear or keep.
    w.showReview(reviewOf(1, 1, 1, CheckKind::Group, 3));
    w.done(1);

    Review failed;
    failed.iCheckKind = CheckKind::Group;
    failed.iDocLevel = 3;
    failed.error = "GroupCheck(): iRcNum = 3 , iParNum = 0,disk I/O error";
    // Announced before showReview(), because the failure is reported inside that call and not when
    // the window is shown.
    prompter.expectMessage(QStringLiteral("警告信息"), QStringLiteral("程序出现异常错误!请查看日志文件!"));
    w.showReview(failed);
    PYLO_VERIFY_PROMPTER(prompter);
    QVERIFY(directory.read("PyloLog.txt").find("GroupCheck(): iRcNum = 3 , iParNum = 0,disk I/O error")
            != std::string::npos);

    QVERIFY(w.panelsOnScreen(ResultTab::DrugDrug).isEmpty());
    QVERIFY(w.panelsOnScreen(ResultTab::Reaction).isEmpty());
    QVERIFY(!w.btnPrint->isEnabled());
    // The failed record leaves its counts unset, and the window must not go on showing the 1, 1
    // and 1 of the review before.
    QCOMPARE(w.iDDCount + w.iDFCount + w.iParCount, 0);
    // The captions of the review before stay.
    QCOMPARE(w.PageControl1->tabText(0), QStringLiteral("   药物与药物:  1 条 "));
    w.show();
    QCOMPARE(w.PageControl1->currentIndex(), 0);
}

void ResultFormTest::aReviewLeftOpenGivesWayToTheNext()
{
    ScriptedPrompter prompter;
    TfrmResult& w = *m_window;
    w.GroupCheck(groupInput(), 3);
    const QPointer<QObject> first = w.panelsOnScreen(ResultTab::Reaction).first();
    // Nothing closes the group review first, so the second review has to release the old panels
    // itself.
    w.Single(2, QStringLiteral("乙药"), 3);
    // No event loop runs between the two reviews, so a deletion put off with deleteLater() would
    // leave this pointer set.
    QVERIFY(first.isNull());
    // Class 20 is class1 only in the pair 20-30 and class2 in 10-20, and one panel is expected.
    // Drug 2 has neither a food interaction nor a reaction class, so the other two tabs must be
    // empty.
    QCOMPARE(propertyOf(w.panelsOnScreen(ResultTab::DrugDrug), "sParam1"), QStringList { "乙药" });
    QVERIFY(w.panelsOnScreen(ResultTab::DrugFood).isEmpty());
    QVERIFY(w.panelsOnScreen(ResultTab::Reaction).isEmpty());
    QVERIFY(!w.lstParZPanels);
    QCOMPARE(w.PageControl1->tabText(2), QStringLiteral("   药物不良反应:  0 条 "));
    PYLO_VERIFY_PROMPTER(prompter);
}

void ResultFormTest::aDatabaseThatIsNotOpenEndsTheReviewEmpty()
{
    ScriptedPrompter prompter;
    TfrmResult& w = *m_window;
    w.GroupCheck(groupInput(), 3);
    // From here on the source returns null. The first review was made to fill the tabs, so the
    // empty tab below shows that its panels were removed although the second call threw.
    m_db.reset();
    QVERIFY_THROWS_EXCEPTION(std::exception, w.GroupCheck(groupInput(), 3));
    QVERIFY(w.panelsOnScreen(ResultTab::DrugDrug).isEmpty());
    QVERIFY(!w.btnPrint->isEnabled());
    PYLO_VERIFY_PROMPTER(prompter);
}

void ResultFormTest::panelsBuildTheirControlsWhenScrolledIntoView()
{
    ScriptedPrompter prompter;
    TfrmResult& w = *m_window;
    Review review = reviewOf(300, 0, 0, CheckKind::Group, 3);
    for (std::size_t i = 0; i < review.drugDrugPanels.size(); ++i) {
        // Panels created later stand higher, so the numbers run backwards: index 0 gets 300 and
        // ends at the bottom, index 299 gets 1 and ends at the top.
        review.drugDrugPanels[i].sDrugName = std::to_string(300 - i) + ". 药";
        review.drugDrugPanels[i].sRate = "迟现";
        review.drugDrugPanels[i].grading.onset = pylo::engine::Onset::Delayed;
    }
    w.showReview(review);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QList<QObject*> panels = w.panelsOnScreen(ResultTab::DrugDrug);
    auto* first = qobject_cast<TNewPanel*>(panels.first());
    auto* last = qobject_cast<TNewPanel*>(panels.last());
    QTRY_VERIFY(first->childrenBuilt());
    QCOMPARE(first->lblPairName->text(), QStringLiteral("1. 药"));
    // With 300 panels the last one lies far below the visible part, so it must still be without
    // controls while the first one has them.
    QVERIFY(!last->childrenBuilt());

    w.slbBox1->verticalScrollBar()->setValue(w.slbBox1->verticalScrollBar()->maximum());
    QTRY_VERIFY(last->childrenBuilt());
    QVERIFY(last->lblPairName->isVisible());
    QCOMPARE(last->lblPairName->text(), QStringLiteral("300. 药"));
    // Yellow is the badge of a delayed onset, which the loop above set in the grading beside the
    // text.
    QCOMPARE(last->lblRateValue->palette().color(QPalette::Window),
             pylo::reports::badgeColoursOf(pylo::engine::GradingColour::Yellow).background);

    // The wheel over a warning text scrolls the list.
    QWidget* memo = last->mmoContent->viewport();
    const QPoint at = memo->rect().center();
    // An angle of +120 is one notch upwards. The list stands at its lower end, so only an upward
    // turn can show an effect, as a value below the maximum.
    QWheelEvent wheel(at, memo->mapToGlobal(at), {}, QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(memo, &wheel);
    QVERIFY(w.slbBox1->verticalScrollBar()->value() < w.slbBox1->verticalScrollBar()->maximum());
    PYLO_VERIFY_PROMPTER(prompter);
}

void ResultFormTest::everyReviewOpensEachTabAtTheTop()
{
    ScriptedPrompter prompter;
    TfrmResult& w = *m_window;
    // The scroll bars are fetched anew at each call, since closing a review destroys at least
    // slbBox3. Pointers kept from one review to the next would dangle.
    const auto scrollBars = [&w] {
        return QList<QScrollBar*> { w.slbBox1->verticalScrollBar(), w.slbBox2->verticalScrollBar(),
                                    w.slbBox3->verticalScrollBar() };
    };
    // A group review read to its end on every tab, then a single review, then
    // the group review again: each opens where finding 1 is in view.
    const Review reviews[] = { reviewOf(30, 30, 30, CheckKind::Group, 3), reviewOf(30, 30, 30, CheckKind::Single, 3),
                               reviewOf(30, 30, 30, CheckKind::Group, 3) };
    for (const Review& review : reviews) {
        w.showReview(review);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        for (int tab = 0; tab < 3; ++tab) {
            w.PageControl1->setCurrentIndex(tab);
            // Lets the layout of the newly chosen tab settle. Without it the range of the scroll
            // bar may not yet reflect the 30 panels.
            QApplication::processEvents();
            QScrollBar* bar = scrollBars().at(tab);
            QCOMPARE(bar->value(), 0);
            QVERIFY(bar->maximum() > 0);
            // Leaves the tab at its end, so the next review finds a position that it must reset to
            // 0.
            bar->setValue(bar->maximum());
        }
        w.done(1);
    }
    PYLO_VERIFY_PROMPTER(prompter);
}

void ResultFormTest::theWindowGrowsWithItsPanelsAndKeepsItsSize()
{
    ScriptedPrompter prompter;
    pylo::test::TempDirectory config;
    // A store of its own, empty at the start, so the first window opens at kStartSize whatever
    // other tests have saved.
    const QString store = QString::fromStdString(config.file("Pylo2001.ini"));
    TfrmResult& w = *m_window;
    w.setSizeStore(store);
    QCOMPARE(w.size(), TfrmResult::kStartSize);
    Review review = reviewOf(2, 0, 0, CheckKind::Group, 3);
    // A word of 200 letters without a break must not widen the window, whose size is checked right
    // after it is shown.
    review.drugDrugPanels[0].sContent = std::string(200, 'x');
    w.showReview(review);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.size(), TfrmResult::kStartSize);
    const auto* panel = qobject_cast<TNewPanel*>(w.panelsOnScreen(ResultTab::DrugDrug).first());
    QVERIFY(panel != nullptr);
    const int startMemo = panel->mmoContent->width();

    // Larger by hand: the panels, their warning texts and the buttons follow.
    w.resize(900, 600);
    QApplication::processEvents();
    QCOMPARE(w.size(), QSize(900, 600));
    QVERIFY(panel->width() > 545 + 300);
    QVERIFY(panel->mmoContent->width() > startMemo + 300);
    // The warning text follows the panel at a fixed distance: in a panel 860 wide it would be 822
    // wide.
    QCOMPARE(panel->mmoContent->width(), panel->width() - 38);
    // QRect::right() is the last pixel inside, one less than x plus width. In a Panel2 900 wide
    // the button ends at 852 and leaves the 47 pixels from 853 to 899.
    QCOMPARE(w.BitBtn2->geometry().right(), w.Panel2->width() - 47 - 1);
    // By the time done() returns, the size must be in the store, since the next window reads it
    // from there.
    w.done(1);

    // A window made later, on the next run, opens at the size it was left at.
    TfrmResult next(*m_source, nullptr);
    next.setSizeStore(store);
    QCOMPARE(next.size(), QSize(900, 600));
    // It can be maximised: nothing holds it at one size.
    QVERIFY(next.maximumSize().width() > 900 && next.maximumSize().height() > 600);
    QVERIFY(next.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

    // Left maximised, it opens maximised next time; left at its size, at that size.
    next.showReview(review);
    next.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&next));
    QVERIFY(next.isMaximized());
    next.done(1);
    TfrmResult maximised(*m_source, nullptr);
    maximised.setSizeStore(store);
    maximised.showReview(review);
    // A plain show(): the maximised state has to come from the store and not from this call.
    maximised.show();
    QVERIFY(QTest::qWaitForWindowExposed(&maximised));
    QVERIFY(maximised.isMaximized());
    // The state at closing is what counts, so the window goes back to normal before done() and the
    // last window must open unmaximised.
    maximised.showNormal();
    maximised.done(1);
    TfrmResult normal(*m_source, nullptr);
    normal.setSizeStore(store);
    normal.showReview(review);
    normal.show();
    QVERIFY(QTest::qWaitForWindowExposed(&normal));
    QVERIFY(!normal.isMaximized());
    normal.done(1);
    PYLO_VERIFY_PROMPTER(prompter);
}

void ResultFormTest::duplicatesStandOnTheFourthTabWithTheirCount()
{
    ScriptedPrompter prompter;
    TfrmResult& w = *m_window;
    // Only duplicates: the window opens on their tab, its caption names it.
    Review review = reviewOf(0, 0, 0, CheckKind::Group, 3);
    // Position 1 in this list is npdu2, the finding numbered 1, which is why the checks below
    // compare the top panel with duplicatePanels[1].
    review.duplicatePanels = duplicatePanels();
    review.iDupCount = 2;
    review.captions.TabSheet4 = "   重复用药:  2 条 ";
    review.printEnabled = true;
    w.showReview(review);
    QCOMPARE(w.PageControl1->count(), 4);
    QCOMPARE(w.PageControl1->tabText(3), QStringLiteral("   重复用药:  2 条 "));
    QCOMPARE(w.iDupCount, 2);
    QVERIFY(w.btnPrint->isEnabled());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.PageControl1->currentIndex(), 3);
    QCOMPARE(w.windowTitle(), QStringLiteral("重复用药摘要 --组药审查 (确证水平: 基本确定，未充分证实 )"));

    // Numbered from the top, as the other tabs are; each panel says its kind.
    const QList<QObject*> panels = w.panelsOnScreen(ResultTab::Duplicate);
    QCOMPARE(namesOf(panels), (QStringList { "npdu2", "npdu1" }));
    QCOMPARE(propertyOf(panels, "sDrugName"), (QStringList { "1. 对乙酰氨基酚 和 氨酚伪麻", "2. 布洛芬 和 双氯芬酸" }));
    auto* top = qobject_cast<TNewDupPanel*>(panels[0]);
    QVERIFY(top != nullptr);
    QCOMPARE(top->parentWidget(), w.slbBox4->widget());
    // The labels of a panel are filled only when it comes into view, so the texts are read after
    // this wait.
    QTRY_VERIFY(top->childrenBuilt());
    QCOMPARE(top->lblPairName->text(), QStringLiteral("1. 对乙酰氨基酚 和 氨酚伪麻"));
    QCOMPARE(top->mmoContent->toPlainText(), QStringLiteral("相同成分：对乙酰氨基酚"));
    QCOMPARE(top->lblGradeValue->text(), QStringLiteral("严重"));
    QCOMPARE(top->lblGradeValue->palette().color(QPalette::Window),
             pylo::reports::badgeColoursOf(pylo::engine::GradingColour::Red).background);
    QCOMPARE(top->lblDetailLink->text(), QStringLiteral("详细信息>>>"));
    // The panel hands its detail report the finding it was made from.
    QCOMPARE(top->duplicateFinding(), review.duplicatePanels[1]);
    QCOMPARE(*w.lstDupPanels, (QList<QPointer<TNewDupPanel>> { qobject_cast<TNewDupPanel*>(panels[1]), top }));

    // F1 on the tab opens the manual's section on duplicates; elsewhere the window's.
    QCOMPARE(pylo::app::helpTopicOf(top), QStringLiteral("duplicates"));
    w.PageControl1->setCurrentIndex(0);
    QCOMPARE(pylo::app::helpTopicOf(w.slbBox1), QStringLiteral("result"));
    QCOMPARE(w.windowTitle(), QStringLiteral("药物与药物相互作用摘要 --组药审查 (确证水平: 基本确定，未充分证实 )"));

    // Closing releases them; the next review without duplicates says so on the tab.
    const QPointer<QObject> kept = panels[0];
    w.done(1);
    // Checked straight after done(), without a turn of the event loop, so the panels must be
    // deleted at once.
    QVERIFY(kept.isNull());
    QVERIFY(!w.lstDupPanels);
    w.showReview(reviewOf(1, 0, 0, CheckKind::Group, 3));
    QVERIFY(w.panelsOnScreen(ResultTab::Duplicate).isEmpty());
    QCOMPARE(w.PageControl1->tabText(3), QStringLiteral("   重复用药:  0 条 "));
    const auto* line = w.slbBox4->widget()->findChild<QLabel*>(QStringLiteral("lblNothingFound"));
    QVERIFY(line != nullptr);
    // The window is closed at this point, so isVisible() would be false for any label in it.
    // isHidden() asks only whether this label itself was hidden.
    QVERIFY(!line->isHidden());
    QCOMPARE(line->text(), QStringLiteral("未发现重复用药（确证水平：基本确定，未充分证实）"));
    PYLO_VERIFY_PROMPTER(prompter);
}

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// after it for the program to link.
QTEST_MAIN(ResultFormTest)
#include "ResultFormTest.moc"
