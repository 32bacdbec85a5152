/*
 * Exercises the history list (dbgPar) and the prescription list (dbgInte) through a whole running
 * program: adding, dropping, deleting and clearing drugs, the commands these changes enable,
 * failures of the work tables, and the layout. Drugs are chosen in the search list with pointAt
 * and added through the main window's actions, and focusing a list makes it the one that delete,
 * clear and single review act on. Some tests open the work database themselves to check what was
 * stored or to make a table fail. The prompter is built before the program and outlives it.
 */
#include "entry/ChildRcForm.h"

#include "EntryProgram.h"
#include "ScriptedPrompter.h"
#include "app/EntryCommands.h"
#include "app/MainForm.h"
#include "entry/ChildDrugForm.h"
#include "entry/DrugListGrid.h"
#include "entry/DrugListModel.h"
#include "entry/DrugNameGrid.h"
#include "entry/EntryController.h"
#include "entry/GridLayoutStore.h"

#include <SQLiteCpp/Database.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using pylo::test::EntryProgram;
using pylo::test::ScriptedPrompter;

namespace {

const QString kAsk = QStringLiteral("提示信息");
const QString kDeleteQuestion = QStringLiteral("真的要删除该记录吗?");
const QString kWarningTitle = QStringLiteral("警告信息");

// Notes the review commands that reached it.
class RecordingReview : public pylo::app::ReviewCommandTarget
{
public:
    QStringList ran;
    void actSingleExecute() override { ran << QStringLiteral("single"); }
    void actCheckAllExecute() override { ran << QStringLiteral("checkAll"); }
};

// The enabled states of the four commands the lists decide, as one text.
QString states(EntryProgram& program)
{
    auto& main = program.main();
    const auto mark = [](QAction* action, QWidget* button) {
        QString state = action->isEnabled() ? QStringLiteral("1") : QStringLiteral("0");
        // The button must follow its action.
        return action->isEnabled() == button->isEnabled() ? state : QStringLiteral("?");
    };
    return QStringLiteral("delete=%1 clear=%2 single=%3 checkAll=%4")
        .arg(mark(main.actDelete, main.spdDelete), mark(main.actClear, main.spdClear),
             mark(main.actSingle, main.spdSingle), mark(main.actCheckAll, main.spdCheckAll));
}

} // namespace

class ChildRcFormTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void addedDrugsStartWithAllSymptomsAndAllRoutes();
    void historyRefusesANameTwiceIgnoringLetterCase();
    void groupReviewNeedsTwoDrugsOrOneWithHistory();
    void deleteAndClearFollowTheFocusedList();
    void deleteAndClearAskFirst_data();
    void deleteAndClearAskFirst();
    void newReviewEmptiesBothListsAfterOneQuestion();
    void onlyADropFromTheSearchListAddsADrug();
    void aRowThatCannotBeAddedIsLoggedAndTheOthersStay();
    void aListThatCannotBeCountedIsReportedOnce();
    void reviewCommandsGoToTheirTarget();
    void currentGridDrugAndHoldingTheGrids();
    void layoutAndSizing();
    void splitterPositionIsKeptAndColumnsFillTheGrids();
    void f2FromTheListsReachesTheSearchBox();

private:
    // Deleted together with the test object, and with it the layout files the programs wrote.
    QTemporaryDir m_config;
};

void ChildRcFormTest::initTestCase()
{
    // The grid layouts go to a configuration directory of this test alone.
    QVERIFY(m_config.isValid());
    // Has to be set before the program looks up its configuration path, or the layouts would go to
    // the user's own directory.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    pylo::program::initialiseApplication(*qApp);
}

// Runs before every data row too. Without it, a splitter position or column width kept by one test
// would change the starting layout of the next.
void ChildRcFormTest::init()
{
    QFile::remove(pylo::entry::GridLayoutStore::defaultPath());
}

void ChildRcFormTest::addedDrugsStartWithAllSymptomsAndAllRoutes()
{
    ScriptedPrompter prompter;
    EntryProgram program;
    auto& list = program.list();
    program.pointAt(QStringLiteral("布洛芬"));
    program.main().actGoPar->trigger();
    program.pointAt(QStringLiteral("华法林"));
    program.main().actGoInte->trigger();
    // The button does the same as the action. Unlike the history list, the prescription list
    // accepts a drug twice, so two equal rows are expected.
    program.main().spdGoInte->click();
    QCOMPARE(program.namesIn(list.dbgPar), QStringList { QStringLiteral("布洛芬") });
    QCOMPARE(program.detailsIn(list.dbgPar), QStringList { QStringLiteral("全部/未知") });
    QCOMPARE(program.namesIn(list.dbgInte), (QStringList { QStringLiteral("华法林"), QStringLiteral("华法林") }));
    QCOMPARE(program.detailsIn(list.dbgInte).first(), QStringLiteral("未知/所有-ALL"));
    // The new row is the current one.
    QCOMPARE(list.dbgInte->currentIndex().row(), 1);

    // A second, read-only connection shows what was really written to the work database, not just
    // what the grids display.
    SQLite::Database db(program.workDatabase(), SQLite::OPEN_READONLY);
    // ifnull would turn a NULL into the word null; the expected text ends after the blank, so
    // sotherpar must be stored as an empty string.
    QCOMPARE(
        db.execAndGet("SELECT drugcode1 || ' ' || sParID || ' ' || ifnull(sotherpar, 'null') FROM tmp_par").getString(),
        std::string("2 111111 "));
    QCOMPARE(db.execAndGet("SELECT drugcode1 || ' ' || iroute FROM tmp_inte LIMIT 1").getString(), std::string("4 7"));
    PYLO_VERIFY_PROMPTER(prompter);
}

void ChildRcFormTest::historyRefusesANameTwiceIgnoringLetterCase()
{
    ScriptedPrompter prompter;
    EntryProgram program;
    auto& search = program.search();
    // Kind 2 lists both spellings, Aspirin and ASPIRIN, which differ in letter case alone.
    search.cbxInput->setCurrentIndex(2);
    search.cbxInputClick();
    program.pointAt(QStringLiteral("Aspirin"));
    program.main().actGoPar->trigger();
    // The message names the drug that was refused, in its own spelling, and not the one already in
    // the list.
    prompter.expectMessage(kWarningTitle, QStringLiteral(" 【 ASPIRIN 】已经被定义为曾不良反应药物了！"));
    program.pointAt(QStringLiteral("ASPIRIN"));
    program.main().actGoPar->trigger();
    PYLO_VERIFY_PROMPTER(prompter);
    QCOMPARE(prompter.messages().first().icon, pylo::app::MessageIcon::Information);
    QCOMPARE(program.namesIn(program.list().dbgPar), QStringList { QStringLiteral("Aspirin") });
    // The prescription list takes it as well.
    program.main().actGoInte->trigger();
    QCOMPARE(program.namesIn(program.list().dbgInte), QStringList { QStringLiteral("ASPIRIN") });
}

// Walks through the counts in turn: one prescription drug alone is not enough, one with a history
// drug is, back to one alone is not, and two prescription drugs without history are.
void ChildRcFormTest::groupReviewNeedsTwoDrugsOrOneWithHistory()
{
    ScriptedPrompter prompter;
    EntryProgram program;
    auto& main = program.main();
    program.main().actGoInte->trigger();
    QVERIFY(!main.actCheckAll->isEnabled());
    program.main().actGoPar->trigger();
    QVERIFY(main.actCheckAll->isEnabled());
    QVERIFY(main.spdCheckAll->isEnabled());

    // Back to one prescription drug and no history drug.
    program.focus(program.list().dbgPar);
    prompter.expectMessage(kAsk, kDeleteQuestion, QMessageBox::Yes);
    main.actDelete->trigger();
    QVERIFY(!main.actCheckAll->isEnabled());

    program.pointAt(QStringLiteral("布洛芬"));
    program.main().actGoInte->trigger();
    QVERIFY(main.actCheckAll->isEnabled());
    PYLO_VERIFY_PROMPTER(prompter);
}

void ChildRcFormTest::deleteAndClearFollowTheFocusedList()
{
    ScriptedPrompter prompter;
    EntryProgram program;
    auto& list = program.list();
    program.main().actGoInte->trigger();

    // The prescription list has a row at this point, yet everything is off: delete, clear and
    // single review look at the focused list only. Group review stays off because one drug without
    // history is not enough.
    program.focus(list.dbgPar); // empty
    QCOMPARE(states(program), QStringLiteral("delete=0 clear=0 single=0 checkAll=0"));
    program.focus(list.dbgInte);
    QCOMPARE(states(program), QStringLiteral("delete=1 clear=1 single=1 checkAll=0"));
    QCOMPARE(program.main().pCurrentGrid.data(), list.dbgInte);
    program.focus(program.search().edtInput);
    // The first 17 characters cover delete and clear with their trailing blanks. Single review is
    // left out, since here it no longer depends on the two lists.
    QCOMPARE(states(program).left(17), QStringLiteral("delete=0 clear=0 "));

    // Nothing happens without a current grid, and no question is asked.
    program.main().pCurrentGrid = nullptr;
    program.main().actDeleteExecute();
    program.main().actClearExecute();
    QCOMPARE(program.namesIn(list.dbgInte).size(), 1);
    PYLO_VERIFY_PROMPTER(prompter);
}

void ChildRcFormTest::deleteAndClearAskFirst_data()
{
    QTest::addColumn<bool>("history");
    QTest::addColumn<bool>("clear");
    QTest::addColumn<QString>("question");
    QTest::addColumn<int>("answer");
    // The names expected in the focused list afterwards: all three after No, none after a
    // confirmed clear, and the first and last after a confirmed delete.
    QTest::addColumn<QStringList>("left");

    const QStringList three { QStringLiteral("阿司匹林"), QStringLiteral("布洛芬"), QStringLiteral("华法林") };
    const QStringList withoutMiddle { QStringLiteral("阿司匹林"), QStringLiteral("华法林") };
    const QString clearHistory = QStringLiteral("真的要清空曾经发生不良反应药物吗?");
    const QString clearPrescription = QStringLiteral("真的要清空药物组方吗?");
    QTest::newRow("delete history, yes") << true << false << kDeleteQuestion << int(QMessageBox::Yes) << withoutMiddle;
    QTest::newRow("delete history, no") << true << false << kDeleteQuestion << int(QMessageBox::No) << three;
    QTest::newRow("delete prescription, yes")
        << false << false << kDeleteQuestion << int(QMessageBox::Yes) << withoutMiddle;
    QTest::newRow("clear history, yes") << true << true << clearHistory << int(QMessageBox::Yes) << QStringList();
    QTest::newRow("clear history, no") << true << true << clearHistory << int(QMessageBox::No) << three;
    QTest::newRow("clear prescription, yes")
        << false << true << clearPrescription << int(QMessageBox::Yes) << QStringList();
    QTest::newRow("clear prescription, no") << false << true << clearPrescription << int(QMessageBox::No) << three;
}

void ChildRcFormTest::deleteAndClearAskFirst()
{
    QFETCH(bool, history);
    QFETCH(bool, clear);
    QFETCH(QString, question);
    QFETCH(int, answer);
    QFETCH(QStringList, left);

    ScriptedPrompter prompter;
    EntryProgram program;
    auto& main = program.main();
    auto& list = program.list();
    // Every drug goes into both lists, so that the untouched list can be checked for its three
    // rows whichever one the data row acts on.
    QAction* add = history ? main.actGoPar : main.actGoInte;
    QAction* other = history ? main.actGoInte : main.actGoPar;
    for (const char* name : { "阿司匹林", "布洛芬", "华法林" }) {
        program.pointAt(QString::fromUtf8(name));
        add->trigger();
        other->trigger();
    }
    pylo::entry::DrugListGrid* grid = history ? list.dbgPar : list.dbgInte;
    pylo::entry::DrugListGrid* otherGrid = history ? list.dbgInte : list.dbgPar;
    program.focus(grid);
    // Makes the middle row, 布洛芬, current. Deleting it leaves a neighbour on either side, which
    // shows where the current row goes afterwards.
    list.selectRow(grid, list.modelOf(grid)->rowAt(1)->rowid);
    prompter.expectMessage(kAsk, question, static_cast<QMessageBox::StandardButton>(answer));
    (clear ? main.actClear : main.actDelete)->trigger();
    PYLO_VERIFY_PROMPTER(prompter);
    QCOMPARE(prompter.messages().first().icon, pylo::app::MessageIcon::Question);
    QCOMPARE(program.namesIn(grid), left);
    QCOMPARE(program.namesIn(otherGrid).size(), 3);
    // The states follow, after Yes and after No.
    const bool rowsLeft = !left.isEmpty();
    // Rows remain after No and after deleting one of three, so the commands stay enabled; only a
    // confirmed clear turns them off.
    QCOMPARE(main.actDelete->isEnabled(), rowsLeft);
    QCOMPARE(main.spdClear->isEnabled(), rowsLeft);
    if (!clear && answer == QMessageBox::Yes) {
        // The row after the deleted one takes its place.
        QCOMPARE(grid->currentIndex().row(), 1);
    }
}

void ChildRcFormTest::newReviewEmptiesBothListsAfterOneQuestion()
{
    ScriptedPrompter prompter;
    EntryProgram program;
    auto& main = program.main();
    main.actGoPar->trigger();
    main.actGoInte->trigger();
    main.actGoInte->trigger();

    // One question covers both lists. After No the two prescription rows must still be there;
    // after Yes both lists are empty and group review is off again.
    prompter.expectMessage(kAsk, QStringLiteral("真的要新建吗?"), QMessageBox::No);
    main.actNew->trigger();
    QCOMPARE(program.namesIn(program.list().dbgInte).size(), 2);

    prompter.expectMessage(kAsk, QStringLiteral("真的要新建吗?"), QMessageBox::Yes);
    main.spdNew->click();
    QVERIFY(program.namesIn(program.list().dbgPar).isEmpty());
    QVERIFY(program.namesIn(program.list().dbgInte).isEmpty());
    QVERIFY(!main.actCheckAll->isEnabled());
    PYLO_VERIFY_PROMPTER(prompter);
}

void ChildRcFormTest::onlyADropFromTheSearchListAddsADrug()
{
    ScriptedPrompter prompter;
    EntryProgram program;
    auto& list = program.list();
    program.pointAt(QStringLiteral("华法林"));
    // Any widget other than the search list will do as a foreign source. The signals are emitted
    // directly, so no real drag is needed.
    QLineEdit stranger;
    emit list.dbgPar->dropped(&stranger);
    emit list.dbgInte->dropped(nullptr);
    QVERIFY(program.namesIn(list.dbgPar).isEmpty());
    QVERIFY(program.namesIn(list.dbgInte).isEmpty());

    emit list.dbgPar->dropped(program.search().dbgDrugName);
    emit list.dbgInte->dropped(program.search().dbgDrugName);
    QCOMPARE(program.namesIn(list.dbgPar), QStringList { QStringLiteral("华法林") });
    QCOMPARE(program.namesIn(list.dbgInte), QStringList { QStringLiteral("华法林") });
    // One drug in each list is enough for a group review, so a drop must update the commands just
    // as the add actions do.
    QVERIFY(program.main().actCheckAll->isEnabled());
    PYLO_VERIFY_PROMPTER(prompter);
}

void ChildRcFormTest::aRowThatCannotBeAddedIsLoggedAndTheOthersStay()
{
    ScriptedPrompter prompter;
    EntryProgram program;
    program.main().actGoInte->trigger();
    {
        // The inner block closes this connection before the program writes again, so the test
        // itself holds nothing open on the database.
        SQLite::Database db(program.workDatabase(), SQLite::OPEN_READWRITE);
        db.exec("DROP TABLE tmp_inte");
        // The new table refuses any code that is not negative, so the program's next insert fails,
        // while the row with -1 written here satisfies the check and can still be read.
        db.exec("CREATE TABLE tmp_inte (drugcode1 INTEGER, drugname TEXT, iroute INTEGER, sroute TEXT, "
                "CHECK (drugcode1 < 0))");
        db.exec("INSERT INTO tmp_inte VALUES (-1, 'kept', 7, '未知/所有-ALL')");
    }
    prompter.expectMessage(kWarningTitle, QStringLiteral("程序出现异常错误!请查看日志文件!"));
    program.main().actGoInte->trigger();
    PYLO_VERIFY_PROMPTER(prompter);
    // The grid shows the row that is in the table now, so the list is read again even though the
    // insert failed.
    QCOMPARE(program.namesIn(program.list().dbgInte), QStringList { QStringLiteral("kept") });
    // The user only sees a general message; the log has to name the table, or the cause could not
    // be traced.
    const QString log = QString::fromStdString(program.directory().read("PyloLog.txt"));
    QVERIFY2(log.contains(QStringLiteral("tmp_inte")), qPrintable(log));
}

void ChildRcFormTest::aListThatCannotBeCountedIsReportedOnce()
{
    ScriptedPrompter prompter;
    EntryProgram program;
    {
        SQLite::Database db(program.workDatabase(), SQLite::OPEN_READWRITE);
        // Without the table, counting the prescription rows fails, though the grid itself can
        // still take the focus.
        db.exec("DROP TABLE tmp_inte");
    }
    // Every change of focus counts the rows again; the warning comes once.
    prompter.expectMessage(kWarningTitle, QStringLiteral("程序出现异常错误!请查看日志文件!"));
    program.focus(program.list().dbgInte);
    program.focus(program.list().dbgPar);
    program.focus(program.list().dbgInte);
    PYLO_VERIFY_PROMPTER(prompter);
    // A list that cannot be counted must not enable a group review.
    QVERIFY(!program.main().actCheckAll->isEnabled());
    const QString log = QString::fromStdString(program.directory().read("PyloLog.txt"));
    QVERIFY2(log.contains(QStringLiteral("tmp_inte")), qPrintable(log));
}

void ChildRcFormTest::reviewCommandsGoToTheirTarget()
{
    ScriptedPrompter prompter;
    EntryProgram program;
    auto& main = program.main();
    // Two prescription drugs enable group review and the focused row enables single review. Both
    // actions must be enabled, or triggering them without a target would prove nothing.
    main.actGoInte->trigger();
    main.actGoInte->trigger();
    program.focus(program.list().dbgInte);
    // Unset: nothing happens.
    program.commands().setReviewCommands(nullptr);
    main.actCheckAll->trigger();
    main.actSingle->trigger();
    RecordingReview review;
    program.commands().setReviewCommands(&review);
    main.actCheckAll->trigger();
    // One command goes through the action and the other through its button, so both ways are seen
    // to reach the target.
    main.spdSingle->click();
    QCOMPARE(review.ran, (QStringList { QStringLiteral("checkAll"), QStringLiteral("single") }));
    // review is declared after program and is destroyed before it, so the program must let go of
    // the pointer first.
    program.commands().setReviewCommands(nullptr);
    PYLO_VERIFY_PROMPTER(prompter);
}

void ChildRcFormTest::currentGridDrugAndHoldingTheGrids()
{
    ScriptedPrompter prompter;
    EntryProgram program;
    auto& list = program.list();
    for (const char* name : { "阿司匹林", "布洛芬", "华法林" }) {
        program.pointAt(QString::fromUtf8(name));
        program.main().actGoInte->trigger();
    }
    program.focus(list.dbgInte);
    // Neither the first nor the last row is taken, so the drug found below cannot come from a
    // default position.
    list.selectRow(list.dbgInte, list.inteModel->rowAt(1)->rowid);
    program.commands().UpdateSingleCommand();
    auto drug = program.commands().currentGridDrug();
    QVERIFY(drug.has_value());
    QCOMPARE(drug->drugname, QStringLiteral("布洛芬"));
    QCOMPARE(drug->drugcode1, 2);
    {
        // The returned object holds the grids for as long as it lives; the end of the block
        // releases them.
        auto hold = program.commands().holdGridsStill();
        QVERIFY(!list.dbgInte->updatesEnabled());
        // Moves the current row from 1 to 2 during the hold. Afterwards it must be 1 again, which
        // shows that the row is put back and not merely left alone.
        list.dbgInte->setCurrentIndex(list.inteModel->index(2, 0));
    }
    QVERIFY(list.dbgInte->updatesEnabled());
    QCOMPARE(list.dbgInte->currentIndex().row(), 1);
    PYLO_VERIFY_PROMPTER(prompter);
}

void ChildRcFormTest::layoutAndSizing()
{
    // The values lie on both sides of the steps: 799 still gets the smallest rectangle, 800 the
    // middle one and 1024 the largest. For the search window, 1023 is still below the last step.
    QCOMPARE(pylo::entry::TfrmChildRc::formShowGeometry(799), QRect(280, 0, 300, 350));
    QCOMPARE(pylo::entry::TfrmChildRc::formShowGeometry(800), QRect(300, 0, 400, 500));
    QCOMPARE(pylo::entry::TfrmChildRc::formShowGeometry(1024), QRect(400, 0, 500, 600));
    QCOMPARE(pylo::entry::TfrmChildDrug::formShowGeometry(1023), QRect(0, 0, 300, 500));
    QCOMPARE(pylo::entry::TfrmChildRc::nameColumnCharacters(1000, 395), 21);
    QCOMPARE(pylo::entry::TfrmChildRc::nameColumnCharacters(1280, 495), 39);

    ScriptedPrompter prompter;
    EntryProgram program;
    auto& list = program.list();
    QCOMPARE(list.Splitter1->handleWidth(), 3);
    // The position a program starts with when no layout is stored; the splitter test below moves
    // away from this value.
    QCOMPARE(list.Splitter1->sizes().first(), 192);
    QCOMPARE(list.ppmLeft->actions().size(), 5);
    QCOMPARE(list.ppmLeft->actions().at(0), program.main().actSingle);
    QVERIFY(list.ppmLeft->actions().at(2)->isSeparator());
    QCOMPARE(list.ppmLeft->actions().at(4), program.main().actClear);
    // Headings are read from the models, so a changed column order shows up here too.
    QCOMPARE(list.parModel->headerData(1, Qt::Horizontal).toString(), QStringLiteral("症状"));
    QCOMPARE(list.inteModel->headerData(0, Qt::Horizontal).toString(), QStringLiteral("组方药物"));
}

void ChildRcFormTest::splitterPositionIsKeptAndColumnsFillTheGrids()
{
    ScriptedPrompter prompter;
    // Declared outside the block because the value must survive the first program.
    int kept = 0;
    {
        EntryProgram program;
        auto& list = program.list();
        QCOMPARE(list.Splitter1->sizes().first(), 192);
        list.Splitter1->setSizes({ 260, 200 });
        // The size is read back instead of assuming 260, because a splitter fits the requested
        // sizes to the room it has.
        kept = list.Splitter1->sizes().first();
        QVERIFY(kept > 192);
        // No grid leaves an empty piece of header right of its last column.
        for (const QTableView* grid : { static_cast<QTableView*>(list.dbgPar), static_cast<QTableView*>(list.dbgInte),
                                        static_cast<QTableView*>(program.search().dbgDrugName) }) {
            // The header's length is the sum of its column widths; at least the viewport's width
            // means that no gap is left at the right.
            QVERIFY2(grid->horizontalHeader()->length() >= grid->viewport()->width(), qPrintable(grid->objectName()));
        }
    }
    // A second program in the same configuration directory must start with the position the first
    // one stored when it ended.
    EntryProgram program;
    QCOMPARE(program.list().Splitter1->sizes().first(), kept);
    PYLO_VERIFY_PROMPTER(prompter);
}

void ChildRcFormTest::f2FromTheListsReachesTheSearchBox()
{
    ScriptedPrompter prompter;
    EntryProgram program;
    program.main().actGoInte->trigger();
    program.focus(program.list().dbgInte);
    // Asks the grid itself whether it holds the focus, since the widget with the focus need not be
    // the grid object.
    QVERIFY(program.list().dbgInte->holdsFocus());
    // The key goes to whichever widget has the focus, as a real key press would, so F2 must work
    // from there and not only from the grid object.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    QCOMPARE(QApplication::focusWidget(), program.search().edtInput);
    PYLO_VERIFY_PROMPTER(prompter);
}

QTEST_MAIN(ChildRcFormTest)
#include "ChildRcFormTest.moc"
