// Reading the result window: a long symptom wraps and its panel grows, an
// empty tab says so, the panels fit the start size and spread when wider,
// Enter opens the focused finding, a single review names its drug, the
// window opens where it was left.

#include "FixtureDatabase.h"
#include "ScriptedPrompter.h"
#include "TempDirectory.h"
#include "results/NewPanel.h"
#include "results/NewParSPanel.h"
#include "results/NewParZPanel.h"
#include "results/ResultForm.h"
#include "results/ScreeningSource.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <memory>

using pylo::engine::CheckKind;
using pylo::engine::InteractionPanel;
using pylo::engine::ReactionPanel;
using pylo::engine::ResultTab;
using pylo::engine::Review;
using pylo::results::PanelBase;
using pylo::results::ScreeningSource;
using pylo::results::TfrmResult;
using pylo::results::TNewPanel;
using pylo::results::TNewParSPanel;
using pylo::results::TNewParZPanel;
using pylo::test::FixtureDatabase;
using pylo::test::ScriptedPrompter;

namespace {

// Two checks depend on this length: at the start width the text must need at least two lines, and
// at a window width of 1400 it must fit on one.
const QString kLongSymptom
    = QStringLiteral("药疹;休克;哮喘;其它反应:服药后两小时出现全身荨麻疹伴血管性水肿及喉头水肿需急诊处理");

// Fills a Review directly, without the engine or a database, so each tab holds exactly the number
// of panels asked for. reviewOf(0, 0, 2, kind) gives two reaction panels numbered "1" and "2", and
// two empty interaction lists. The symptom goes to the reaction panels only.
Review reviewOf(int dd, int df, int par, CheckKind kind, const QString& symptom = QStringLiteral("药疹;"))
{
    Review review;
    review.iCheckKind = kind;
    review.iDocLevel = 3;
    review.status = 0;
    for (int i = 1; i <= dd; ++i) {
        InteractionPanel panel;
        panel.name = "npld" + std::to_string(i);
        panel.sDrugName = std::to_string(i) + ". 甲药 和 乙药";
        panel.sRate = "迟现";
        panel.sGrade = "严重";
        panel.sDoc = "基本确证，未充分证实";
        panel.sContent = "    合用增加出血危险。";
        review.drugDrugPanels.push_back(panel);
    }
    for (int i = 1; i <= df; ++i) {
        InteractionPanel panel;
        panel.name = "nplf" + std::to_string(i);
        review.drugFoodPanels.push_back(panel);
    }
    // Names count from 0 here but the shown number from 1: the first panel is "nplp0" with number
    // "1". The interaction panels above start at 1 in both.
    for (int i = 0; i < par; ++i) {
        ReactionPanel panel;
        panel.name = "nplp" + std::to_string(i);
        panel.sNumber = std::to_string(i + 1);
        panel.sDrugName = "头孢呋辛";
        panel.sParDrugName = "青霉素";
        panel.sSymptom = symptom.toStdString();
        review.reactionPanels.push_back(panel);
    }
    // The counts are stored beside the lists, not derived from them, so they must be set to match.
    review.iDDCount = dd;
    review.iDFCount = df;
    review.iParCount = par;
    review.printEnabled = dd + df + par > 0;
    return review;
}

// Returns null when the tab has no scroll area and also when the label was never created. Callers
// must therefore tell a missing line from a hidden one. A scroll area that is found must already
// have its content widget.
QLabel* nothingFoundLine(QWidget* tab)
{
    auto* box = tab->findChild<QScrollArea*>();
    return box != nullptr ? box->widget()->findChild<QLabel*>(QStringLiteral("lblNothingFound")) : nullptr;
}

} // namespace

class ResultReadingTest : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the first init(). On Linux Qt finds the user's configuration directory
    // through XDG_CONFIG_HOME, so settings written during the run land in the temporary directory
    // and leave the user's own alone.
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(QString::fromStdString(m_config.path().string())));
    }

    void init()
    {
        m_fixture = std::make_unique<FixtureDatabase>();
        // Drug 1 in class 10 is the one drug that the background loading test reviews by its code.
        m_fixture->drugClass(1, 10);
        m_db = m_fixture->open();
        // The lambda looks at m_db each time it is called, so the source does not keep a pointer
        // of its own from here.
        m_source = std::make_unique<ScreeningSource>([this] { return m_db.get(); });
        m_store = QString::fromStdString(m_config.file("Pylo2001.ini"));
        // m_config lives for the whole run, so a file left by an earlier test would still be there
        // and could upset the test that expects the start size.
        QFile::remove(m_store);
        m_window = std::make_unique<TfrmResult>(*m_source, nullptr);
        m_window->setSizeStore(m_store);
    }

    void cleanup()
    {
        // Taken down against the order of init(): the window refers to the source, the source's
        // lambda reads m_db, and the database was opened by the fixture.
        m_window.reset();
        m_source.reset();
        m_db.reset();
        m_fixture.reset();
    }

    void aLongSymptomWrapsAndItsPanelGrows_data()
    {
        // The enum travels as an int, which QtTest can store without a metatype registration; the
        // test casts it back.
        QTest::addColumn<int>("kind");
        QTest::newRow("group") << static_cast<int>(CheckKind::Group);
        QTest::newRow("single") << static_cast<int>(CheckKind::Single);
    }

    void aLongSymptomWrapsAndItsPanelGrows()
    {
        QFETCH(int, kind);
        ScriptedPrompter prompter;
        TfrmResult& w = *m_window;
        w.showReview(reviewOf(0, 0, 2, static_cast<CheckKind>(kind), kLongSymptom));
        w.show();
        // Index 2 is the reaction tab. Pages that are not current stay hidden in a QTabWidget, so
        // it is chosen before anything is measured.
        w.PageControl1->setCurrentIndex(2);
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QList<QObject*> panels = w.panelsOnScreen(ResultTab::Reaction);
        QCOMPARE(panels.size(), 2);
        // The cast goes to the common widget base because the two data rows give different panel
        // classes. The full name is needed since the plain ReactionPanel here means the engine's
        // struct.
        auto* panel = qobject_cast<pylo::results::ReactionPanel*>(panels.first());
        QVERIFY(panel != nullptr);
        // The labels may be built some time after the panel itself, so the test waits before it
        // reads lblSymptomValue.
        QTRY_VERIFY(panel->childrenBuilt());
        QLabel* symptom = panel->lblSymptomValue;
        QCOMPARE(symptom->text(), kLongSymptom);
        // The whole text stands inside the panel, over more than one line.
        const int lineHeight = symptom->fontMetrics().height();
        // With a line height of 16, for example, the label must be at least 32 high. On failure
        // the actual height is printed.
        QVERIFY2(symptom->height() >= 2 * lineHeight, qPrintable(QString::number(symptom->height())));
        QVERIFY(symptom->geometry().right() < panel->width());
        QVERIFY(symptom->geometry().bottom() < panel->height());
        QVERIFY(panel->height() > 60);
        // The window shows it without scrolling sideways.
        auto* box = w.TabSheet3->findChild<QScrollArea*>();
        QVERIFY(!box->horizontalScrollBar()->isVisible());
        QVERIFY(panel->width() <= box->viewport()->width());

        // Wider, fewer lines: the panel follows.
        const int tallHeight = panel->height();
        // The new layout arrives with later events, hence the polling. Once the symptom fits on
        // one line the panel is back at 60, the height that it had to exceed above.
        w.resize(1400, 500);
        QTRY_VERIFY(panel->height() < tallHeight);
        QTRY_COMPARE(panel->height(), 60);
        PYLO_VERIFY_PROMPTER(prompter);
    }

    void anEmptyTabSaysNothingWasFound()
    {
        ScriptedPrompter prompter;
        TfrmResult& w = *m_window;
        w.showReview(reviewOf(0, 1, 0, CheckKind::Group));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QLabel* dd = nothingFoundLine(w.TabSheet1);
        QVERIFY(dd != nullptr);
        // The level in brackets goes with iDocLevel 3, which reviewOf() sets.
        QCOMPARE(dd->text(), QStringLiteral("未发现药物与药物相互作用（确证水平：基本确定，未充分证实）"));
        // isHidden() reads the label's own flag. isVisible() would also be false on a tab that is
        // not current, or in a window that is closed, as it is after done(1) below.
        QVERIFY(!dd->isHidden());
        QLabel* df = nothingFoundLine(w.TabSheet2);
        // This tab has a finding, so both a line that was never made and one that is hidden are
        // right.
        QVERIFY(df == nullptr || df->isHidden());
        QLabel* par = nothingFoundLine(w.TabSheet3);
        QVERIFY(par != nullptr);
        QCOMPARE(par->text(), QStringLiteral("未发现药物不良反应"));
        // The line is not a finding: not counted, not printed.
        QVERIFY(w.panelsOnScreen(ResultTab::DrugDrug).isEmpty());
        // The same window object takes the next review, so the first showing is ended here.
        w.done(1);

        // The next review with drug-drug findings hides it again.
        w.showReview(reviewOf(2, 0, 0, CheckKind::Group));
        QVERIFY(nothingFoundLine(w.TabSheet1)->isHidden());
        QCOMPARE(w.panelsOnScreen(ResultTab::DrugDrug).size(), 2);
        QVERIFY(!nothingFoundLine(w.TabSheet2)->isHidden());
        PYLO_VERIFY_PROMPTER(prompter);
    }

    void panelsFitTheStartSizeAndSpreadWhenWider()
    {
        ScriptedPrompter prompter;
        TfrmResult& w = *m_window;
        w.showReview(reviewOf(3, 0, 1, CheckKind::Group));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Holds only because init() removed the size store; a remembered size would take the place
        // of the start size.
        QCOMPARE(w.size(), TfrmResult::kStartSize);
        auto* box = w.TabSheet1->findChild<QScrollArea*>();
        auto* panel = qobject_cast<TNewPanel*>(w.panelsOnScreen(ResultTab::DrugDrug).first());
        QTRY_VERIFY(panel->childrenBuilt());
        QVERIFY(!box->horizontalScrollBar()->isVisible());
        QVERIFY(panel->width() <= box->viewport()->width());
        // At the start size everything stands about where it was designed.
        QVERIFY(qAbs(panel->lblDocCaption->x() - 322) <= 10);
        QVERIFY(qAbs(panel->lblDetailLink->x() - 434) <= 10);
        QVERIFY(panel->lblDetailLink->geometry().right() < panel->width());

        w.resize(1600, 600);
        // A window width of 1600 leaves up to 200 pixels for the frame around the panel, such as
        // tab borders and a scroll bar.
        QTRY_VERIFY(panel->width() > 1400);
        // The link keeps to the right edge, the gradings spread, each value beside its caption.
        QCOMPARE(panel->width() - panel->lblDetailLink->x(), PanelBase::kDesignWidth - 434);
        QVERIFY(panel->lblDocCaption->x() > 322 * 2);
        QVERIFY(panel->lblGradeCaption->x() > 182 * 2);
        // Captions move, but the step from caption to value stays at 60 pixels in both pairs: 382
        // - 322 and 114 - 54.
        QCOMPARE(panel->lblDocValue->x() - panel->lblDocCaption->x(), 382 - 322);
        QCOMPARE(panel->lblRateValue->x() - panel->lblRateCaption->x(), 114 - 54);
        // The reaction panels keep their link at the right edge too.
        w.PageControl1->setCurrentIndex(2);
        // A group review fills this tab with TNewParZPanel; for a single review this cast would
        // give null.
        auto* reaction = qobject_cast<TNewParZPanel*>(w.panelsOnScreen(ResultTab::Reaction).first());
        QTRY_VERIFY(reaction->childrenBuilt());
        QTRY_COMPARE(reaction->width() - reaction->lblDetailLink->x(), PanelBase::kDesignWidth - 434);

        // And back: the design places again.
        w.resize(TfrmResult::kStartSize);
        // The first tab is made current again so that its panel is laid out at the restored size
        // before it is measured.
        w.PageControl1->setCurrentIndex(0);
        QTRY_VERIFY(qAbs(panel->lblDocCaption->x() - 322) <= 10);
        QVERIFY(qAbs(panel->lblDetailLink->x() - 434) <= 10);
        PYLO_VERIFY_PROMPTER(prompter);
    }

    void enterOpensTheFocusedFinding()
    {
        ScriptedPrompter prompter;
        TfrmResult& w = *m_window;
        w.showReview(reviewOf(2, 0, 0, CheckKind::Group));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.activateWindow();
        // hasFocus() is true only in the active window, so the focus check below needs this wait.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // Taking the second finding shows that the key goes to the focused panel and not simply to
        // the first one.
        auto* second = qobject_cast<PanelBase*>(w.panelsOnScreen(ResultTab::DrugDrug).at(1));
        QList<QObject*> opened;
        // Opening is observed through dblClick, whose argument is the panel to open.
        connect(second, &PanelBase::dblClick, this, [&opened](QObject* panel) { opened << panel; });
        second->setFocus(Qt::TabFocusReason);
        QVERIFY(second->hasFocus());
        QTest::keyClick(second, Qt::Key_Return);
        QCOMPARE(opened, QList<QObject*> { second });
        // Enter opened the finding and did not close the window.
        QVERIFY(w.isVisible());
        // Qt reports the keypad's Enter as Key_Enter and the main one as Key_Return, so a handler
        // must know both.
        QTest::keyClick(second, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(opened.size(), 2);
        PYLO_VERIFY_PROMPTER(prompter);
    }

    void aSingleReviewNamesItsDrugInTheCaption()
    {
        ScriptedPrompter prompter;
        TfrmResult& w = *m_window;
        Review review = reviewOf(1, 0, 0, CheckKind::Single);
        review.reviewedDrug = "华法林";
        w.showReview(review);
        w.show();
        QCOMPARE(w.windowTitle(),
                 QStringLiteral("药物与药物相互作用摘要 --单药审查 (确证水平: 基本确定，未充分证实 ) —— 华法林"));
        w.done(1);
        // A group review names none.
        w.showReview(reviewOf(1, 0, 0, CheckKind::Group));
        // The window is the one that just showed the single review, so this also proves that the
        // old drug name is gone.
        w.show();
        QCOMPARE(w.windowTitle(),
                 QStringLiteral("药物与药物相互作用摘要 --组药审查 (确证水平: 基本确定，未充分证实 )"));
        w.done(1);
        PYLO_VERIFY_PROMPTER(prompter);
    }

    void theWindowOpensWhereItWasLeft()
    {
        ScriptedPrompter prompter;
        TfrmResult& w = *m_window;
        w.showReview(reviewOf(1, 0, 0, CheckKind::Group));
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.move(120, 90);
        // The window system may apply a move late. The window must stand at its new place before
        // done(1) closes it.
        QTRY_COMPARE(w.pos(), QPoint(120, 90));
        w.done(1);

        // A second object shares only the store file with the first, so the position can reach it
        // only through that file.
        TfrmResult next(*m_source, nullptr);
        next.setSizeStore(m_store);
        next.showReview(reviewOf(1, 0, 0, CheckKind::Group));
        next.show();
        QVERIFY(QTest::qWaitForWindowExposed(&next));
        QCOMPARE(next.pos(), QPoint(120, 90));
        next.done(1);
        PYLO_VERIFY_PROMPTER(prompter);
    }

    void theReviewsReadingLoadsInTheBackground()
    {
        ScriptedPrompter prompter;
        ScreeningSource source([this] { return m_db.get(); });
        source.startLoading();
        // Loading this small fixture may already be finished here, so either state counts as
        // started.
        QVERIFY(source.loading() || source.loaded());
        // Asked for at once, the review waits for the load and then runs on it.
        TfrmResult w(source, nullptr);
        w.Single(1, QStringLiteral("甲药"), 5);
        QVERIFY(source.loaded());
        QVERIFY(!source.loading());
        // 0 marks a single review.
        QCOMPARE(w.iCheckKind, 0);
        // A second start does nothing: the reading stays.
        source.startLoading();
        QVERIFY(!source.loading());
        // Without a database nothing starts, and a review says why.
        ScreeningSource closed([] { return static_cast<pylo::data::ReferenceDatabase*>(nullptr); });
        closed.startLoading();
        QVERIFY(!closed.loading());
        // startLoading() stays silent without a database; the error comes only when the data is
        // asked for.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, closed.screeningData());
        PYLO_VERIFY_PROMPTER(prompter);
    }

private:
    // Declared first and so destroyed last, after everything that may still use files in it.
    pylo::test::TempDirectory m_config;
    QString m_store;
    std::unique_ptr<FixtureDatabase> m_fixture;
    std::unique_ptr<pylo::data::ReferenceDatabase> m_db;
    std::unique_ptr<ScreeningSource> m_source;
    std::unique_ptr<TfrmResult> m_window;
};

// Supplies main() with a QApplication. The moc include after it is needed because the Q_OBJECT
// class is defined in a .cpp file.
QTEST_MAIN(ResultReadingTest)
#include "ResultReadingTest.moc"
