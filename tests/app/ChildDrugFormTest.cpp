/*
 * Exercises the drug search window through a whole running program: length limits, prefix and
 * contains searches, the enabled state of the commands that depend on a found row, the add menu
 * and the stored column layout. Each test builds a ScriptedPrompter and then an EntryProgram, so
 * the prompter outlives the program and can answer it to the end. Expected messages are scripted
 * before the step that raises them, and PYLO_VERIFY_PROMPTER compares afterwards. The tests share
 * only the configuration directory, whose layout file is removed before each run.
 */
#include "entry/ChildDrugForm.h"

#include "EntryProgram.h"
#include "ScriptedPrompter.h"
#include "app/MainForm.h"
#include "data/SettingsFile.h"
#include "entry/ChildRcForm.h"
#include "entry/DrugListGrid.h"
#include "entry/DrugNameGrid.h"
#include "entry/EntryController.h"
#include "entry/GridLayoutStore.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using pylo::data::FindMode;
using pylo::data::NameIndex;
using pylo::test::EntryProgram;
using pylo::test::ScriptedPrompter;

namespace {

const QString kNoticeTitle = QStringLiteral("警告信息");
const QString kTooLong = QStringLiteral("不能大于25个汉字或者50个字符");
const QString kPinyinTooLong = QStringLiteral("拼音大于25个字母的长度了!");

// Gives an empty string when the search has no current drug, which the tests use to recognise a
// search that missed.
QString currentName(EntryProgram& program)
{
    const auto drug = program.search().currentDrug();
    return drug ? drug->drugname : QString();
}

// Reads the model from top to bottom, so the result shows the order of the names as well as which
// ones are there.
QStringList listed(EntryProgram& program)
{
    QStringList names;
    for (int row = 0; row < program.search().model->rowCount(); ++row) {
        names << program.search().model->drugAt(row)->drugname;
    }
    return names;
}

} // namespace

class ChildDrugFormTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void lengthLimits_data();
    void lengthLimits();
    void prefixSearchMovesToTheMatchAndFocusesTheList();
    void pinyinInitialsFindANameInBothModes();
    void aMissClearsTheSelectionAndSaysSoInTheStatusBar_data();
    void aMissClearsTheSelectionAndSaysSoInTheStatusBar();
    void fallbackToDrugnameKeepsItsOrderUntilTheKindChanges();
    void containsModeReplacesTheListAndSwitchesBack();
    void aContainsSearchWithoutRowsDisablesTheAddCommands();
    void doubleClickAndEnterOpenTheAddMenu();
    void theWindowActivatedClearsTheCurrentGrid();
    void columnLayoutIsStoredAndReadBack();

private:
    // Lives as long as the test object and is deleted with it, so nothing of the layouts stays
    // behind on the machine.
    QTemporaryDir m_config;
};

void ChildDrugFormTest::initTestCase()
{
    // The grid layouts go to a configuration directory of this test alone.
    QVERIFY(m_config.isValid());
    // Must come before the program first asks for its configuration path;
    // columnLayoutIsStoredAndReadBack checks that the path really lies in this directory.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    pylo::program::initialiseApplication(*qApp);
}

// Qt Test runs this before every test function and every data row, so each one starts from the
// default column layout.
void ChildDrugFormTest::init()
{
    QFile::remove(pylo::entry::GridLayoutStore::defaultPath());
}

void ChildDrugFormTest::lengthLimits_data()
{
    // The kind is an index into cbxInput. An empty notice means the text is accepted and searched;
    // inputSelected tells whether the input box ends up focused with its text selected.
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("contains");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<bool>("inputSelected");

    // 25 characters of two bytes make 50 bytes, exactly the limit. The next row adds one more and
    // reaches 52, although it has only 26 characters.
    const QString chinese25 = QString(25, QChar(0x963F)); // 阿: two bytes in GBK
    QTest::newRow("25 Chinese characters are searched") << 1 << false << chinese25 << QString() << true;
    QTest::newRow("26 Chinese characters are refused") << 1 << false << chinese25 + QChar(0x963F) << kTooLong << false;
    QTest::newRow("50 letters are searched") << 2 << true << QString(50, QLatin1Char('a')) << QString() << true;
    QTest::newRow("51 letters are refused") << 2 << true << QString(51, QLatin1Char('a')) << kTooLong << false;
    QTest::newRow("25 pinyin letters are searched") << 0 << false << QString(25, QLatin1Char('q')) << QString() << true;
    // With kind 0 the limit is 25 letters, half of what the other kinds take, and this refusal
    // selects the input box while the other one leaves the focus alone.
    QTest::newRow("26 pinyin letters are refused, input selected")
        << 0 << false << QString(26, QLatin1Char('q')) << kPinyinTooLong << true;
    QTest::newRow("26 pinyin letters refused in contains mode")
        << 0 << true << QString(26, QLatin1Char('q')) << kPinyinTooLong << true;
}

void ChildDrugFormTest::lengthLimits()
{
    QFETCH(int, kind);
    QFETCH(bool, contains);
    QFETCH(QString, text);
    QFETCH(QString, notice);
    QFETCH(bool, inputSelected);

    ScriptedPrompter prompter;
    EntryProgram program;
    auto& search = program.search();
    search.cbxInput->setCurrentIndex(kind);
    search.cbxInputClick();
    if (contains) {
        program.main().spdFindModalClick();
    }
    // The focus starts away from the input box; otherwise the check at the end could not tell
    // whether the search moved it there.
    program.focus(search.dbgDrugName);
    if (!notice.isEmpty()) {
        prompter.expectMessage(kNoticeTitle, notice);
    }
    program.find(text);
    PYLO_VERIFY_PROMPTER(prompter);
    if (!notice.isEmpty()) {
        QCOMPARE(prompter.messages().size(), 1);
    }
    // Nothing matches these texts: a search ends in the selected input box, a
    // refusal before the search leaves the focus where it was.
    QCOMPARE(search.edtInput->hasFocus(), inputSelected);
    // Compares two truth values: in the refused rows that leave the focus alone, the selected text
    // must differ from the text that was entered.
    QCOMPARE(search.edtInput->selectedText() == text, inputSelected);
}

void ChildDrugFormTest::prefixSearchMovesToTheMatchAndFocusesTheList()
{
    ScriptedPrompter prompter;
    EntryProgram program;
    auto& search = program.search();
    // The blanks around the text do not count for the search: this finds the same name as a plain
    // \"hua\" would.
    program.find(QStringLiteral("  hua "));
    QCOMPARE(currentName(program), QStringLiteral("华法林"));
    QVERIFY(search.dbgDrugName->hasFocus());

    search.cbxInput->setCurrentIndex(2);
    search.cbxInputClick();
    program.find(QStringLiteral("asp"));
    QCOMPARE(currentName(program), QStringLiteral("Aspirin"));
    QCOMPARE(search.tableIndex(), NameIndex::Searchname);
    // Prefix mode keeps the whole kind in view.
    QCOMPARE(listed(program),
             (QStringList { QStringLiteral("Aspirin"), QStringLiteral("ASPIRIN"), QStringLiteral("mg-Tab"),
                            QStringLiteral("Warfarin") }));
    PYLO_VERIFY_PROMPTER(prompter);
}

void ChildDrugFormTest::pinyinInitialsFindANameInBothModes()
{
    ScriptedPrompter prompter;
    EntryProgram program;
    auto& search = program.search();
    // The letters are the initials of hua fa lin, so the match comes from the initials index. The
    // \"bu\" below starts a full pinyin spelling and is found through DrugnameP instead.
    program.find(QStringLiteral("hfl"));
    QCOMPARE(currentName(program), QStringLiteral("华法林"));
    QCOMPARE(search.tableIndex(), NameIndex::PinyinInitials);
    QVERIFY(search.dbgDrugName->hasFocus());
    program.find(QStringLiteral("bu"));
    QCOMPARE(currentName(program), QStringLiteral("布洛芬"));
    QCOMPARE(search.tableIndex(), NameIndex::DrugnameP);

    program.main().spdFindModalClick();
    // The initials of the expected name are dyxajf; \"yxa\" sits in the middle of them, which a
    // prefix search could not match.
    program.find(QStringLiteral("yxa"));
    QCOMPARE(listed(program), (QStringList { QStringLiteral("对乙酰氨基酚") }));
    QVERIFY(prompter.messages().isEmpty());
    PYLO_VERIFY_PROMPTER(prompter);
}

void ChildDrugFormTest::aMissClearsTheSelectionAndSaysSoInTheStatusBar_data()
{
    QTest::addColumn<bool>("contains");
    QTest::newRow("prefix") << false;
    QTest::newRow("contains") << true;
}

void ChildDrugFormTest::aMissClearsTheSelectionAndSaysSoInTheStatusBar()
{
    QFETCH(bool, contains);
    ScriptedPrompter prompter;
    EntryProgram program;
    auto& main = program.main();
    auto& search = program.search();
    // The contains case first runs a search that succeeds, so that the later miss has a filled
    // list and a current row to clear.
    if (contains) {
        main.spdFindModalClick();
        program.find(QStringLiteral("fen"));
    }
    program.pointAt(QStringLiteral("布洛芬"));
    program.focus(search.dbgDrugName);
    QVERIFY(main.actSingle->isEnabled());
    QVERIFY(main.actGoPar->isEnabled());

    // The input box keeps the blanks as typed, while the status bar message shows the text without
    // them.
    program.find(QStringLiteral(" zzz "));
    QVERIFY(search.edtInput->hasFocus());
    QCOMPARE(search.edtInput->selectedText(), QStringLiteral(" zzz "));
    // The earlier match no longer looks like a hit, and nothing can be taken from the list.
    QCOMPARE(currentName(program), QString());
    QVERIFY(search.dbgDrugName->selectionModel()->selectedRows().isEmpty());
    QCOMPARE(main.StatusBar->currentMessage(), QStringLiteral("未找到“zzz”（按拼音查找）"));
    QVERIFY(!main.actSingle->isEnabled());
    QVERIFY(!main.spdSingle->isEnabled());
    QVERIFY(!main.actGoPar->isEnabled());
    QVERIFY(!main.spdGoInte->isEnabled());
    // The keys are pressed while the commands are disabled, so they must neither add a history
    // drug nor raise a message.
    QTest::keyClick(search.edtInput, Qt::Key_F5);
    QTest::keyClick(search.edtInput, Qt::Key_F3);
    QVERIFY(program.namesIn(program.list().dbgPar).isEmpty());
    QVERIFY(prompter.messages().isEmpty());

    // Only prefix mode still has rows after a miss; a contains search without a match leaves the
    // list empty, with nothing to pick.
    if (!contains) {
        // Picking a row again gives the commands back.
        search.dbgDrugName->setCurrentIndex(search.model->index(0, 0));
        QVERIFY(main.actGoPar->isEnabled());
        QVERIFY(main.actSingle->isEnabled());
    }
    // A match replaces the miss with the kind it was searched as.
    program.find(contains ? QStringLiteral("fen") : QStringLiteral("hua"));
    QCOMPARE(main.StatusBar->currentMessage(),
             contains ? QStringLiteral("按拼音查找“fen”") : QStringLiteral("按拼音查找“hua”"));
    QVERIFY(!currentName(program).isEmpty());
    PYLO_VERIFY_PROMPTER(prompter);
}

void ChildDrugFormTest::fallbackToDrugnameKeepsItsOrderUntilTheKindChanges()
{
    ScriptedPrompter prompter;
    EntryProgram program;
    auto& search = program.search();
    search.cbxInput->setCurrentIndex(2);
    search.cbxInputClick();
    // The search for \"mg\" ends in the drugname index instead of the searchname one, and the
    // whole list takes over that order.
    program.find(QStringLiteral("mg"));
    QCOMPARE(currentName(program), QStringLiteral("mg-Tab"));
    QCOMPARE(search.tableIndex(), NameIndex::Drugname);
    // In drugname order the upper-case name comes before the mixed-case one.
    QCOMPARE(listed(program).first(), QStringLiteral("ASPIRIN"));

    // Letter case counts in the fall-back too: a miss.
    program.pointAt(QStringLiteral("Warfarin"));
    program.find(QStringLiteral("MG"));
    QVERIFY(search.edtInput->hasFocus());
    QCOMPARE(currentName(program), QString());

    // Choosing a kind ends the fall-back: the searchname order returns and its first name becomes
    // the current one.
    search.cbxInput->setCurrentIndex(1);
    search.cbxInputClick();
    QCOMPARE(search.tableIndex(), NameIndex::Searchname);
    QCOMPARE(currentName(program), QStringLiteral("阿司匹林"));
    PYLO_VERIFY_PROMPTER(prompter);
}

void ChildDrugFormTest::containsModeReplacesTheListAndSwitchesBack()
{
    ScriptedPrompter prompter;
    EntryProgram program;
    auto& main = program.main();
    auto& search = program.search();

    main.spdFindModalClick();
    QCOMPARE(main.iFindMode, 1);
    QCOMPARE(main.spdFindModal->property("Tag").toInt(), 1);
    QCOMPARE(main.spdFindModal->toolTip(), QStringLiteral("包含查找"));
    QVERIFY(main.mnFind1->isChecked());
    QVERIFY(!main.mnFind2->isChecked());
    // Before a search, all names of the kind in pinyin order.
    QCOMPARE(listed(program).size(), 4);
    QVERIFY(!search.showsTable());

    // The percent sign works as a wildcard: hua fa lin holds \"fa\" and, after it, \"lin\".
    program.find(QStringLiteral("fa%lin"));
    QCOMPARE(listed(program), (QStringList { QStringLiteral("华法林") }));
    // Upper-case letters find the pinyin spellings too, unlike the fall-back to drugname, where
    // case decides.
    program.find(QStringLiteral("FEN"));
    // Pinyin matches come in drugname order.
    QCOMPARE(listed(program), (QStringList { QStringLiteral("布洛芬"), QStringLiteral("对乙酰氨基酚") }));

    // The menu item that carries the mark switches too.
    main.mnFind1->trigger();
    QCOMPARE(main.iFindMode, 2);
    QVERIFY(main.mnFind2->isChecked());
    QVERIFY(!main.mnFind1->isChecked());
    QCOMPARE(main.spdFindModal->toolTip(), QStringLiteral("左等查找"));
    QVERIFY(search.showsTable());
    QCOMPARE(currentName(program), QStringLiteral("阿司匹林"));
    QCOMPARE(search.dbgDrugName->currentIndex().row(), 0);
    PYLO_VERIFY_PROMPTER(prompter);
}

void ChildDrugFormTest::aContainsSearchWithoutRowsDisablesTheAddCommands()
{
    ScriptedPrompter prompter;
    EntryProgram program;
    auto& main = program.main();
    main.spdFindModalClick();
    program.find(QStringLiteral("qqq"));
    QCOMPARE(program.search().rowCount(), 0);
    QVERIFY(!main.actGoPar->isEnabled());
    QVERIFY(!main.spdGoInte->isEnabled());
    QVERIFY(!program.commands().SearchListHasRows());

    // A search with matches comes between the two misses, so the second miss is seen to disable
    // commands that were enabled again.
    program.find(QStringLiteral("fa"));
    QVERIFY(main.actGoInte->isEnabled());
    QVERIFY(main.spdGoPar->isEnabled());

    program.find(QStringLiteral("qqq"));
    QVERIFY(!main.actGoPar->isEnabled());
    // Another kind shows all its names again, and the add commands follow.
    program.search().cbxInput->setCurrentIndex(2);
    program.search().cbxInputClick();
    QVERIFY(main.actGoPar->isEnabled());

    // Leaving contains mode from an empty result brings back the full table, and the add commands
    // must notice this without a new search.
    program.find(QStringLiteral("qqq"));
    main.spdFindModalClick();
    QVERIFY(main.actGoPar->isEnabled());
    QVERIFY(program.commands().SearchListHasRows());
    PYLO_VERIFY_PROMPTER(prompter);
}

void ChildDrugFormTest::doubleClickAndEnterOpenTheAddMenu()
{
    ScriptedPrompter prompter;
    EntryProgram program;
    auto* grid = program.search().dbgDrugName;
    QMenu* menu = program.search().ppmDrugname;
    // The menu holds the program's own action objects, not copies, so their enabled states apply
    // here as well.
    QCOMPARE(menu->actions().size(), 3);
    QCOMPARE(menu->actions().at(0), program.main().actGoPar);
    QVERIFY(menu->actions().at(1)->isSeparator());
    QCOMPARE(menu->actions().at(2), program.main().actGoInte);

    program.focus(grid);
    // visualRect gives viewport coordinates, which is why the double click goes to the viewport
    // and the point is mapped to the screen from there.
    const QPoint cell = grid->visualRect(grid->model()->index(1, 0)).center();
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell);
    QTRY_VERIFY(menu->isVisible());
    // The point just right of and below the click must lie inside the menu, which shows that it
    // opened at the mouse. QTRY_VERIFY above keeps the event loop running until the menu appears.
    QVERIFY(menu->geometry().contains(grid->viewport()->mapToGlobal(cell) + QPoint(1, 1)));
    // Hidden again so that the next visibility check can only pass if Enter opens the menu anew.
    menu->hide();

    // Enter opens it below the current row, wherever the mouse was left.
    grid->setCurrentIndex(grid->model()->index(3, 0));
    QTest::keyClick(grid, Qt::Key_Return);
    QTRY_VERIFY(menu->isVisible());
    const QRect row = grid->visualRect(grid->model()->index(3, 0));
    // The menu position is brought into viewport coordinates to be compared with the row; one
    // pixel below the row still counts.
    const QPoint menuAt = grid->viewport()->mapFromGlobal(menu->geometry().topLeft());
    QVERIFY2(menuAt.y() >= row.top() && menuAt.y() <= row.bottom() + 1,
             qPrintable(QStringLiteral("menu at %1, row %2..%3").arg(menuAt.y()).arg(row.top()).arg(row.bottom())));
    menu->hide();

    // No current row (a search found nothing): Enter opens nothing.
    program.find(QStringLiteral("zzz"));
    QTest::keyClick(grid, Qt::Key_Return);
    QVERIFY(!menu->isVisible());
    PYLO_VERIFY_PROMPTER(prompter);
}

// A focused list makes itself the current grid and enables single review; a contains search
// without a match must take both back, on the button as well as the action.
void ChildDrugFormTest::theWindowActivatedClearsTheCurrentGrid()
{
    ScriptedPrompter prompter;
    EntryProgram program;
    auto& main = program.main();
    program.focus(program.search().dbgDrugName);
    QCOMPARE(main.pCurrentGrid.data(), program.search().dbgDrugName);
    QVERIFY(main.actSingle->isEnabled());
    QVERIFY(program.commands().currentGridDrug().has_value());

    // A contains search that finds nothing leaves nothing for a single review.
    main.spdFindModalClick();
    program.find(QStringLiteral("qqq"));
    QVERIFY(main.pCurrentGrid.isNull());
    QVERIFY(!main.actSingle->isEnabled());
    QVERIFY(!main.spdSingle->isEnabled());
    PYLO_VERIFY_PROMPTER(prompter);
}

void ChildDrugFormTest::columnLayoutIsStoredAndReadBack()
{
    const QString path = pylo::entry::GridLayoutStore::defaultPath();
    QCOMPARE(path, m_config.filePath(QStringLiteral("Pylo2001.ini")));
    {
        // The block ends the first program, which writes its layout to the file; only after that
        // can the stored values be read.
        ScriptedPrompter prompter;
        EntryProgram program;
        auto* grid = program.search().dbgDrugName;
        // The one column fills the list whatever width it is given: no empty header beside it.
        grid->setColumnWidth(0, pylo::entry::GridLayoutStore::pixelsFor(*grid, 20));
        QCOMPARE(grid->columnWidth(0), grid->viewport()->width());
        // A column set to 17 characters wide is kept as 17.
        auto* prescription = program.list().dbgInte;
        // The column is looked up by its heading so that the test does not depend on the column
        // order; -1 means it was not found.
        int drugs = -1;
        for (int column = 0; column < prescription->model()->columnCount(); ++column) {
            if (prescription->model()->headerData(column, Qt::Horizontal).toString() == QStringLiteral("组方药物")) {
                drugs = column;
            }
        }
        QVERIFY(drugs >= 0);
        prescription->setColumnWidth(drugs, pylo::entry::GridLayoutStore::pixelsFor(*prescription, 17));
    }
    const auto stored = pylo::data::IniFile::loadOrEmpty(path.toStdString());
    const QString searchColumn = QString::fromStdString(stored.value("dbgDrugname", "drugname").value_or(""));
    // A stored value has the form width;;heading;;flag, as in 17;;组方药物;;T. The search list's width
    // follows the window, so only a positive number is asked for, and the rest is compared
    // exactly.
    QVERIFY2(searchColumn.section(";;", 0, 0).toInt() > 0, qPrintable(searchColumn));
    QCOMPARE(searchColumn.section(";;", 1), QStringLiteral("药品名称;;T"));
    QCOMPARE(QString::fromStdString(stored.value("dbgInter", "drugname").value_or("")),
             QStringLiteral("17;;组方药物;;T"));
    QCOMPARE(QString::fromStdString(stored.value("dbgInter", "sroute").value_or("")).section(";;", 1),
             QStringLiteral("给药途径;;F"));
    QCOMPARE(QString::fromStdString(stored.value("dbgPar", "drugname").value_or("")).section(";;", 1),
             QStringLiteral("曾有不良反应药物;;T"));

    // Edits the stored heading and width between two program runs. The new heading must show up,
    // while the stored width of 30 gives way to the rule that the one column fills the list.
    auto store = pylo::data::IniFile::loadOrEmpty(path.toStdString());
    store.setValue("dbgDrugname", "drugname", "30;;名称;;T");
    store.save(path.toStdString());
    ScriptedPrompter prompter;
    EntryProgram program;
    auto* grid = program.search().dbgDrugName;
    QCOMPARE(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("名称"));
    QCOMPARE(grid->columnWidth(0), grid->viewport()->width());
}

QTEST_MAIN(ChildDrugFormTest)
#include "ChildDrugFormTest.moc"
