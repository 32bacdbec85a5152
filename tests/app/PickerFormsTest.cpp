/*
 * Tests the two picker dialogs of the drug lists: one sets the symptoms of a history row, the
 * other the route of a prescribed row. Some tests build a dialog directly and check its boxes,
 * text and selection. The others start an EntryProgram, add rows through the main window's
 * actions, queue an answer with ScriptedPrompter and then open the picker by action, key or cell
 * button. The answer runs against the open dialog, so it has to be queued before the picker is
 * opened. Results are read back from the work database over a separate connection, and in some
 * tests from the grid and the log too.
 */
#include "EntryProgram.h"
#include "ScriptedPrompter.h"
#include "app/MainForm.h"
#include "entry/ChildRcForm.h"
#include "entry/DrugListGrid.h"
#include "entry/DrugListModel.h"
#include "entry/EntryController.h"
#include "entry/GridLayoutStore.h"
#include "entry/RouteForm.h"
#include "entry/SymptomForm.h"

#include <SQLiteCpp/Database.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <stdexcept>

using pylo::entry::TfrmRoute;
using pylo::entry::TfrmSymptom;
using pylo::test::EntryProgram;
using pylo::test::ScriptedPrompter;

namespace {

// The ticked boxes 1..7 as a text of '0' and '1'.
QString ticks(const TfrmSymptom& dialog)
{
    QString state;
    // The string follows the array order, so character 0 is box 1 and character 6 is "全部/未知". A
    // stored code has only six characters: the seventh box is never part of it.
    for (const QCheckBox* box : dialog.CheckBox) {
        state += box->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    }
    return state;
}

// One row of tmp_par as stored: the six-character code of '0' and '1', the text shown for it, and
// the free text typed beside the sixth box.
struct HistoryValues
{
    std::string sParID;
    std::string spar;
    std::string sotherpar;
};

// Reads one history row, counted from 0 in rowid order, over its own read-only connection. It
// therefore sees what the program has really committed, not what its grid or model holds. The row
// must exist, because the result of the step is not checked before the columns are read.
HistoryValues historyRow(EntryProgram& program, int row)
{
    SQLite::Database db(program.workDatabase(), SQLite::OPEN_READONLY);
    // A null sotherpar reads as an empty string, so callers can't tell the two apart.
    SQLite::Statement query(db,
                            "SELECT sParID, spar, ifnull(sotherpar, '') FROM tmp_par ORDER BY rowid LIMIT 1 "
                            "OFFSET ?");
    query.bind(1, row);
    query.executeStep();
    return { query.getColumn(0).getString(), query.getColumn(1).getString(), query.getColumn(2).getString() };
}

// Gives the stored code and description of a prescribed row, counted from 0 in rowid order, under
// the same conditions as historyRow. Both are compared together, so a picker that updated only one
// of them would fail.
std::pair<int, std::string> routeOf(EntryProgram& program, int row)
{
    SQLite::Database db(program.workDatabase(), SQLite::OPEN_READONLY);
    SQLite::Statement query(db, "SELECT iroute, sroute FROM tmp_inte ORDER BY rowid LIMIT 1 OFFSET ?");
    query.bind(1, row);
    query.executeStep();
    return { query.getColumn(0).getInt(), query.getColumn(1).getString() };
}

// The button of the cell editor open in the grid, or null.
QToolButton* cellButton(const QTableView& grid)
{
    // The search goes by object name through all descendants of the viewport, so the editor's
    // button must keep the name "button". Hidden buttons are passed over, as an editor that is
    // closed may still exist as a child.
    for (auto* button : grid.viewport()->findChildren<QToolButton*>(QStringLiteral("button"))) {
        if (button->isVisible()) {
            return button;
        }
    }
    return nullptr;
}

// Returns the text of the current cell in the route list. With no current cell the index is
// invalid and the result is an empty string.
QString selectedRoute(const TfrmRoute& dialog)
{
    return dialog.wwDBGrid1->currentIndex().data().toString();
}

} // namespace

// Qt Test calls the private slots by name: initTestCase once, init before each test function and
// each of its data rows, and a slot ending in _data to supply the rows for the slot of the same
// name. Renaming one of such a pair without the other breaks the link.
class PickerFormsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void symptomBoxesOpenFromTheCode_data();
    void symptomBoxesOpenFromTheCode();
    void symptomCaptionsAreShownWhole();
    void allOrUnknownTicksAndClearsTheSixBoxes();
    void symptomPickerWritesCodeTextAndOther_data();
    void symptomPickerWritesCodeTextAndOther();
    void cancelledPickersChangeNothingAndEmptyListsOpenNone();
    void aPickThatCannotBeWrittenIsLoggedAndTheRowKept();
    void routeBoxLocatesTheFirstRouteBeginningWithIt();
    void routePickerWritesTheChosenRouteAndOpensOnTheRowsOwn();
    void routeOfARowIsFoundByDescriptionThenCode_data();
    void routeOfARowIsFoundByDescriptionThenCode();
    void aRowWhoseRouteIsNotListedOpensWithNoneSelected();
    void anyFailureOfAPickerIsLoggedAndShownAndTheProgramGoesOn_data();
    void anyFailureOfAPickerIsLoggedAndShownAndTheProgramGoesOn();
    void theButtonInAListCellPicksForItsRow_data();
    void theButtonInAListCellPicksForItsRow();

private:
    // Lives as long as the test object and deletes its directory on destruction, so the path put
    // into the environment stays valid for the whole run.
    QTemporaryDir m_config;
};

void PickerFormsTest::initTestCase()
{
    // The grid layouts go to a configuration directory of this test alone.
    QVERIFY(m_config.isValid());
    // Has to be set before initialiseApplication and before the first question for a configuration
    // path, or that path could still lie in the user's own directory.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
    pylo::program::initialiseApplication(*qApp);
}

void PickerFormsTest::init()
{
    // Column widths or other layout saved by one test must not reach the next. The result is
    // ignored because there may be no file to remove.
    QFile::remove(pylo::entry::GridLayoutStore::defaultPath());
}

// Each code is opened with the same other text, "头痛". The seventh box is derived: it is ticked for
// "111111" only. The other text depends on the sixth character: "100001" enables the field and
// shows the text, while "010100" disables it and leaves it empty.
void PickerFormsTest::symptomBoxesOpenFromTheCode_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("ticked");
    QTest::addColumn<bool>("otherEnabled");
    QTest::addColumn<QString>("otherShown");

    QTest::newRow("all or unknown") << "111111"
                                    << "1111111" << true << "头痛";
    QTest::newRow("sixth clear: other text not shown") << "010100"
                                                       << "0101000" << false << "";
    QTest::newRow("sixth set") << "100001"
                               << "1000010" << true << "头痛";
    QTest::newRow("none") << "000000"
                          << "0000000" << false << "";
}

void PickerFormsTest::symptomBoxesOpenFromTheCode()
{
    QFETCH(QString, code);
    QFETCH(QString, ticked);
    QFETCH(bool, otherEnabled);
    QFETCH(QString, otherShown);

    TfrmSymptom dialog(nullptr, code, QStringLiteral("头痛"));
    QCOMPARE(ticks(dialog), ticked);
    QCOMPARE(dialog.edtOther->isEnabled(), otherEnabled);
    QCOMPARE(dialog.edtOther->text(), otherShown);
    // Before any click the outgoing code is already the one passed in.
    QCOMPARE(dialog.sParIDOut, code);
}

void PickerFormsTest::symptomCaptionsAreShownWhole()
{
    TfrmSymptom dialog(nullptr, QStringLiteral("111111"), QString());
    // The dialog is shown first so that the sizes and positions compared below are those of the
    // laid-out window.
    dialog.show();
    // Holds the controls already placed. Each box is compared with these and then added, so every
    // pair of boxes is compared once and no box with itself. geometry() is relative to the parent
    // widget, so the comparison relies on all of them sharing Panel3 as parent.
    QList<QWidget*> controls { dialog.edtOther, dialog.Bevel1 };
    for (QCheckBox* box : dialog.CheckBox) {
        const QSize needed = box->sizeHint();
        QVERIFY2(box->width() >= needed.width() && box->height() >= needed.height(), qPrintable(box->text()));
        QVERIFY2(dialog.Panel3->rect().contains(box->geometry()), qPrintable(box->text()));
        for (const QWidget* other : std::as_const(controls)) {
            QVERIFY2(!box->geometry().intersects(other->geometry()),
                     qPrintable(QStringLiteral("%1 at %2+%3 overlaps %4 at %5")
                                    .arg(box->text())
                                    .arg(box->y())
                                    .arg(box->height())
                                    .arg(other->objectName())
                                    .arg(other->y())));
        }
        controls << box;
    }
}

void PickerFormsTest::allOrUnknownTicksAndClearsTheSixBoxes()
{
    TfrmSymptom dialog(nullptr, QStringLiteral("000000"), QString());
    // click() acts as a user's click and toggles the box, so the dialog's own reaction to it runs.
    // Index 6 is the seventh box, "全部/未知".
    dialog.CheckBox[6]->click();
    QCOMPARE(ticks(dialog), QStringLiteral("1111111"));
    QVERIFY(dialog.edtOther->isEnabled());

    // Clearing one box clears only "全部/未知".
    dialog.CheckBox[2]->click();
    QCOMPARE(ticks(dialog), QStringLiteral("1101110"));

    // The seventh box is clear here, so this click ticks it again and also refills the third box.
    // The next click finds it ticked and clears all seven.
    dialog.CheckBox[6]->click();
    QCOMPARE(ticks(dialog), QStringLiteral("1111111"));
    dialog.CheckBox[6]->click();
    QCOMPARE(ticks(dialog), QStringLiteral("0000000"));
    QVERIFY(!dialog.edtOther->isEnabled());

    // Ticking all six one by one leaves "全部/未知" clear.
    for (int i = 0; i < 6; ++i) {
        dialog.CheckBox[static_cast<std::size_t>(i)]->click();
    }
    QCOMPARE(ticks(dialog), QStringLiteral("1111110"));

    // Clearing the sixth clears "全部/未知" too.
    dialog.CheckBox[6]->click();
    // From "1111110" the click on the seventh gives "1111111". Clearing the sixth then takes the
    // seventh with it, leaving "1111100" and the other field disabled.
    dialog.CheckBox[5]->click();
    QCOMPARE(ticks(dialog), QStringLiteral("1111100"));
    QVERIFY(!dialog.edtOther->isEnabled());
}

// The stored text joins the captions of the ticked boxes with ";" and puts the other text after
// ":". Boxes 1 and 6 with "头痛" give "药疹;其他反应:头痛". The full code "111111" is written as "全部/未知"
// even when the six boxes were ticked one by one and the seventh stayed clear. In the last row box
// 6 is clicked twice and ends clear, so only box 3 counts and the typed text is lost.
void PickerFormsTest::symptomPickerWritesCodeTextAndOther_data()
{
    QTest::addColumn<QList<int>>("clicks"); // boxes (1-based) clicked in this order, from "000000"
    QTest::addColumn<QString>("other");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("otherStored");

    QTest::newRow("boxes 2 and 4") << QList<int> { 2, 4 } << ""
                                   << "010100"
                                   << "休克;恶心"
                                   << "";
    QTest::newRow("all through 全部/未知") << QList<int> { 7 } << "皮疹"
                                           << "111111"
                                           << "全部/未知:皮疹"
                                           << "皮疹";
    QTest::newRow("all six one by one") << QList<int> { 1, 2, 3, 4, 5, 6 } << ""
                                        << "111111"
                                        << "全部/未知"
                                        << "";
    QTest::newRow("none") << QList<int> {} << ""
                          << "000000"
                          << ""
                          << "";
    QTest::newRow("boxes 1 and 6 with other text") << QList<int> { 1, 6 } << "头痛"
                                                   << "100001"
                                                   << "药疹;其他反应:头痛"
                                                   << "头痛";
    QTest::newRow("other text without box 6 is dropped") << QList<int> { 6, 6, 3 } << "头痛"
                                                         << "001000"
                                                         << "哮喘"
                                                         << "";
}

void PickerFormsTest::symptomPickerWritesCodeTextAndOther()
{
    QFETCH(QList<int>, clicks);
    QFETCH(QString, other);
    QFETCH(QString, code);
    QFETCH(QString, text);
    QFETCH(QString, otherStored);

    // Declared before the program, so it is in place when the program starts and is destroyed
    // after it.
    ScriptedPrompter prompter;
    EntryProgram program;
    auto& main = program.main();
    // The first trigger adds a row for the drug the program points at, and the second adds one for
    // "布洛芬". The newest row, at offset 1, is then the current one, and the picker acts on it.
    main.actGoPar->trigger();
    program.pointAt(QStringLiteral("布洛芬"));
    main.actGoPar->trigger();
    // First the current row is made "000000" through the picker itself:
    // clearing "全部/未知" clears the six boxes.
    prompter.expectDialog([](QDialog& dialog) {
        auto& symptoms = dynamic_cast<TfrmSymptom&>(dialog);
        symptoms.CheckBox[6]->click();
        symptoms.BitBtn1->click();
        return dialog.result();
    });
    main.actPickSymptomExecute();
    QCOMPARE(historyRow(program, 1).sParID, std::string("000000"));

    prompter.expectDialog([&](QDialog& dialog) {
        auto& symptoms = dynamic_cast<TfrmSymptom&>(dialog);
        for (int box : clicks) {
            // The data rows count boxes from 1, the array from 0.
            symptoms.CheckBox[static_cast<std::size_t>(box - 1)]->click();
        }
        // Typed even where the box is disabled: without box 6 the text is not kept.
        symptoms.edtOther->setText(other);
        symptoms.BitBtn1->click();
        return dialog.result();
    });
    // F7 in the list window opens the picker.
    program.focus(program.list().dbgPar);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F7);
    PYLO_VERIFY_PROMPTER(prompter);

    const HistoryValues row = historyRow(program, 1);
    QCOMPARE(QString::fromStdString(row.sParID), code);
    QCOMPARE(QString::fromStdString(row.spar), text);
    QCOMPARE(QString::fromStdString(row.sotherpar), otherStored);
    // The grid must show the new text at once. Nothing in the test reloads the list.
    QCOMPARE(program.detailsIn(program.list().dbgPar).at(1), text);
    // The other row is untouched.
    QCOMPARE(historyRow(program, 0).sParID, std::string("111111"));
}

void PickerFormsTest::cancelledPickersChangeNothingAndEmptyListsOpenNone()
{
    ScriptedPrompter prompter;
    EntryProgram program;
    auto& main = program.main();
    // Empty lists: no dialog, no message.
    main.actPickSymptomExecute();
    main.actPickRouteExecute();
    PYLO_VERIFY_PROMPTER(prompter);

    main.actGoPar->trigger();
    main.actGoInte->trigger();
    prompter.expectDialog([](QDialog& dialog) {
        auto& symptoms = dynamic_cast<TfrmSymptom&>(dialog);
        // A new row holds "111111", so this click would turn it into "000000" if the cancelled
        // choice were written. The check for "111111" below can therefore tell a cancel from a
        // confirm.
        symptoms.CheckBox[6]->click();
        symptoms.BitBtn2->click();
        return dialog.result();
    });
    main.actPickSymptomExecute();
    prompter.expectDialog([](QDialog& dialog) {
        auto& route = dynamic_cast<TfrmRoute&>(dialog);
        // Moves the selection to "注射-INJ", code 4, so that the unchanged code 7 below shows that
        // the choice was discarded.
        route.edtInput->setText(QStringLiteral("注"));
        route.BitBtn2->click();
        return dialog.result();
    });
    main.actPickRouteExecute();
    PYLO_VERIFY_PROMPTER(prompter);
    QCOMPARE(historyRow(program, 0).sParID, std::string("111111"));
    QCOMPARE(routeOf(program, 0), std::make_pair(7, std::string("未知/所有-ALL")));
}

void PickerFormsTest::aPickThatCannotBeWrittenIsLoggedAndTheRowKept()
{
    ScriptedPrompter prompter;
    EntryProgram program;
    auto& main = program.main();
    main.actGoPar->trigger();
    main.actGoInte->trigger();
    {
        // Another program holds the rows: every change is refused.
        SQLite::Database db(program.workDatabase(), SQLite::OPEN_READWRITE);
        // The triggers are part of the database schema, so they also stop updates made over the
        // program's own connection. RAISE(ABORT) fails the update, undoes what that statement had
        // changed and hands over the text "row locked", which is looked for in the log. Only
        // updates are refused, so the rows had to be added first.
        db.exec("CREATE TRIGGER par_locked BEFORE UPDATE ON tmp_par BEGIN SELECT RAISE(ABORT, 'row locked'); END");
        db.exec("CREATE TRIGGER inte_locked BEFORE UPDATE ON tmp_inte BEGIN SELECT RAISE(ABORT, 'row locked'); END");
    }
    const QString warning = QStringLiteral("程序出现异常错误!请查看日志文件!");
    prompter.expectDialog([](QDialog& dialog) {
        auto& symptoms = dynamic_cast<TfrmSymptom&>(dialog);
        symptoms.CheckBox[6]->click();
        symptoms.BitBtn1->click();
        return dialog.result();
    });
    // Queued after the dialog's answer because the warning follows the confirmed choice: the write
    // is tried only once the picker has closed with OK.
    prompter.expectMessage(QStringLiteral("警告信息"), warning);
    main.actPickSymptomExecute();
    prompter.expectDialog([](QDialog& dialog) {
        // The route is confirmed without changing it, and a warning is still expected: confirming
        // writes the row even when the choice is the one it already had.
        dynamic_cast<TfrmRoute&>(dialog).BitBtn1->click();
        return dialog.result();
    });
    prompter.expectMessage(QStringLiteral("警告信息"), warning);
    main.actPickRouteExecute();
    PYLO_VERIFY_PROMPTER(prompter);

    QCOMPARE(historyRow(program, 0).sParID, std::string("111111"));
    // The grid must go on showing the stored text, not the choice that was refused.
    QCOMPARE(program.detailsIn(program.list().dbgPar).first(), QStringLiteral("全部/未知"));
    QCOMPARE(routeOf(program, 0), std::make_pair(7, std::string("未知/所有-ALL")));
    const QString log = QString::fromStdString(program.directory().read("PyloLog.txt"));
    // One entry for each picker, so a failure may be neither lost nor logged twice.
    QCOMPARE(log.count(QStringLiteral("row locked")), 2);
}

void PickerFormsTest::routeBoxLocatesTheFirstRouteBeginningWithIt()
{
    ScriptedPrompter prompter;
    EntryProgram program;
    const auto& routes = program.commands().routes();
    // Opened with index 0, so the first route of the list is the current one.
    TfrmRoute dialog(nullptr, routes, 0);
    dialog.show();
    QCOMPARE(selectedRoute(dialog), QStringLiteral("口服-PO"));

    dialog.edtInput->setText(QStringLiteral("外"));
    QCOMPARE(selectedRoute(dialog), QStringLiteral("外用-TOP"));
    dialog.edtInput->setText(QStringLiteral("口含"));
    QCOMPARE(selectedRoute(dialog), QStringLiteral("口含-SL"));
    // "口" finds the first of both in description order.
    dialog.edtInput->setText(QStringLiteral(" 口 "));
    QCOMPARE(selectedRoute(dialog), QStringLiteral("口服-PO"));

    // No route begins with it: the text is selected, the selection stays.
    dialog.wwDBGrid1->setFocus();
    dialog.edtInput->setText(QStringLiteral("口x"));
    QCOMPARE(selectedRoute(dialog), QStringLiteral("口服-PO"));
    QCOMPARE(dialog.edtInput->selectedText(), QStringLiteral("口x"));
    // Letter case counts.
    dialog.edtInput->setText(QStringLiteral("未知/所有-all"));
    QCOMPARE(selectedRoute(dialog), QStringLiteral("口服-PO"));
    dialog.edtInput->setText(QString());
    QCOMPARE(selectedRoute(dialog), QStringLiteral("口服-PO"));
    PYLO_VERIFY_PROMPTER(prompter);
}

void PickerFormsTest::routePickerWritesTheChosenRouteAndOpensOnTheRowsOwn()
{
    ScriptedPrompter prompter;
    EntryProgram program;
    auto& main = program.main();
    auto& list = program.list();
    // The same drug is added twice on purpose, giving two rows with the same starting route, 7 and
    // "未知/所有-ALL".
    main.actGoInte->trigger();
    main.actGoInte->trigger();
    // selectRow takes the rowid of the table, not the position in the grid, so the position is
    // first looked up in the model.
    list.selectRow(list.dbgInte, list.inteModel->rowAt(0)->rowid);

    prompter.expectDialog([](QDialog& dialog) {
        auto& route = dynamic_cast<TfrmRoute&>(dialog);
        route.edtInput->setText(QStringLiteral("注"));
        // A double-click on the list confirms.
        route.wwDBGrid1DblClick();
        return dialog.result();
    });
    program.focus(list.dbgInte);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F8);
    QCOMPARE(routeOf(program, 0), std::make_pair(4, std::string("注射-INJ")));
    QCOMPARE(routeOf(program, 1), std::make_pair(7, std::string("未知/所有-ALL")));
    QCOMPARE(program.detailsIn(list.dbgInte).at(0), QStringLiteral("注射-INJ"));

    // Another row opens on its own route, not on the one chosen last: confirming
    // it untouched keeps the route it had.
    list.selectRow(list.dbgInte, list.inteModel->rowAt(1)->rowid);
    QString shown;
    prompter.expectDialog([&shown](QDialog& dialog) {
        auto& route = dynamic_cast<TfrmRoute&>(dialog);
        shown = selectedRoute(route);
        route.BitBtn1->click();
        return dialog.result();
    });
    main.actPickRouteExecute();
    QCOMPARE(shown, QStringLiteral("未知/所有-ALL"));
    QCOMPARE(routeOf(program, 1), std::make_pair(7, std::string("未知/所有-ALL")));

    list.selectRow(list.dbgInte, list.inteModel->rowAt(0)->rowid);
    // Only looks at the selection and answers with Rejected, so the row has to keep the route that
    // was written to it earlier.
    prompter.expectDialog([&shown](QDialog& dialog) {
        shown = selectedRoute(dynamic_cast<TfrmRoute&>(dialog));
        return int(QDialog::Rejected);
    });
    main.actPickRouteExecute();
    PYLO_VERIFY_PROMPTER(prompter);
    QCOMPARE(shown, QStringLiteral("注射-INJ"));
    QCOMPARE(routeOf(program, 0), std::make_pair(4, std::string("注射-INJ")));
}

// The expected value is a position in the route list, not a code, and -1 means no match. Code 4
// belongs to two routes, at positions 3 and 4. With "静脉注射" the description decides and gives 4,
// while by code alone the first match, 3, would be taken. Code 5 is not in the list, so "注射-INJ"
// is found by its description alone.
void PickerFormsTest::routeOfARowIsFoundByDescriptionThenCode_data()
{
    QTest::addColumn<int>("iroute");
    QTest::addColumn<QString>("sroute");
    QTest::addColumn<int>("expected");

    QTest::newRow("description and code") << 4 << "静脉注射" << 4;
    QTest::newRow("description, code changed") << 5 << "注射-INJ" << 3;
    QTest::newRow("code, description unknown") << 4 << "旧的途径" << 3;
    QTest::newRow("neither") << 6 << "旧的途径" << -1;
    QTest::newRow("empty row") << 0 << "" << -1;
}

void PickerFormsTest::routeOfARowIsFoundByDescriptionThenCode()
{
    QFETCH(int, iroute);
    QFETCH(QString, sroute);
    QFETCH(int, expected);
    const std::vector<pylo::data::RouteRow> routes {
        { "口服-PO", 1 }, { "口服及外用", 3 }, { "未知/所有-ALL", 7 }, { "注射-INJ", 4 }, { "静脉注射", 4 },
    };
    QCOMPARE(pylo::entry::routeIndexOf(routes, iroute, sroute.toStdString()), expected);
}

void PickerFormsTest::aRowWhoseRouteIsNotListedOpensWithNoneSelected()
{
    ScriptedPrompter prompter;
    EntryProgram program;
    auto& main = program.main();
    main.actGoInte->trigger();
    {
        SQLite::Database db(program.workDatabase(), SQLite::OPEN_READWRITE);
        // Gives the row a code and a description that are both absent from the list, so that
        // neither way of finding its route succeeds.
        db.exec("UPDATE tmp_inte SET iroute = 6, sroute = '旧的途径'");
    }
    // The row was changed behind the program's back, so the list must be read again before the
    // picker can see the new values.
    program.list().reload(program.commands().lists());
    // Starts as false, so the check below also fails if the answer never ran.
    bool noneSelected = false;
    prompter.expectDialog([&noneSelected](QDialog& dialog) {
        auto& route = dynamic_cast<TfrmRoute&>(dialog);
        noneSelected = route.currentRoute() < 0;
        // Confirming with nothing selected must leave the row as it is: 6 and "旧的途径" are expected
        // afterwards.
        route.BitBtn1->click();
        return dialog.result();
    });
    main.actPickRouteExecute();
    PYLO_VERIFY_PROMPTER(prompter);
    QVERIFY(noneSelected);
    QCOMPARE(routeOf(program, 0), std::make_pair(6, std::string("旧的途径")));
}

void PickerFormsTest::anyFailureOfAPickerIsLoggedAndShownAndTheProgramGoesOn_data()
{
    QTest::addColumn<bool>("symptoms");
    QTest::newRow("F7 symptoms") << true;
    QTest::newRow("F8 route") << false;
}

void PickerFormsTest::anyFailureOfAPickerIsLoggedAndShownAndTheProgramGoesOn()
{
    QFETCH(bool, symptoms);
    ScriptedPrompter prompter;
    EntryProgram program;
    auto& main = program.main();
    auto& list = program.list();
    main.actGoPar->trigger();
    main.actGoInte->trigger();
    QWidget* grid = symptoms ? static_cast<QWidget*>(list.dbgPar) : static_cast<QWidget*>(list.dbgInte);
    const Qt::Key key = symptoms ? Qt::Key_F7 : Qt::Key_F8;

    // Not a failure of the work tables: anything the picker may throw.
    prompter.expectDialog([](QDialog&) -> int { throw std::runtime_error("the picker fell over"); });
    prompter.expectMessage(QStringLiteral("警告信息"), QStringLiteral("程序出现异常错误!请查看日志文件!"));
    program.focus(grid);
    QTest::keyClick(QApplication::focusWidget(), key);
    PYLO_VERIFY_PROMPTER(prompter);
    const QString log = QString::fromStdString(program.directory().read("PyloLog.txt"));
    QCOMPARE(log.count(QStringLiteral("the picker fell over")), 1);
    QCOMPARE(historyRow(program, 0).sParID, std::string("111111"));
    QCOMPARE(routeOf(program, 0), std::make_pair(7, std::string("未知/所有-ALL")));

    // The program goes on: the same key opens the picker again, and its choice is written.
    QVERIFY(main.isVisible());
    prompter.expectDialog([symptoms](QDialog& dialog) {
        if (symptoms) {
            auto& picker = dynamic_cast<TfrmSymptom&>(dialog);
            // The row still holds "111111". Clicking the seventh box clears all, and clicking the
            // first then leaves "100000".
            picker.CheckBox[6]->click();
            picker.CheckBox[0]->click();
            picker.BitBtn1->click();
        } else {
            auto& picker = dynamic_cast<TfrmRoute&>(dialog);
            picker.edtInput->setText(QStringLiteral("注"));
            picker.BitBtn1->click();
        }
        return dialog.result();
    });
    program.focus(grid);
    QTest::keyClick(QApplication::focusWidget(), key);
    PYLO_VERIFY_PROMPTER(prompter);
    if (symptoms) {
        QCOMPARE(historyRow(program, 0).sParID, std::string("100000"));
    } else {
        QCOMPARE(routeOf(program, 0), std::make_pair(4, std::string("注射-INJ")));
    }
}

void PickerFormsTest::theButtonInAListCellPicksForItsRow_data()
{
    QTest::addColumn<bool>("routes");
    QTest::newRow("symptoms of a history drug") << false;
    QTest::newRow("route of a prescribed drug") << true;
}

// Runs once for each list. Both rows start with the same value, so a change in one row and not in
// the other shows which row the picker worked on.
void PickerFormsTest::theButtonInAListCellPicksForItsRow()
{
    QFETCH(bool, routes);
    ScriptedPrompter prompter;
    EntryProgram program;
    auto& main = program.main();
    auto& list = program.list();
    QAction* add = routes ? main.actGoInte : main.actGoPar;
    add->trigger();
    program.pointAt(QStringLiteral("布洛芬"));
    add->trigger();
    pylo::entry::DrugListGrid* grid = routes ? list.dbgInte : list.dbgPar;
    program.focus(grid);
    // The first row is made current so that it differs from the row clicked below. If the second
    // were already current, the test would pass even if the button worked on the current row and
    // not on its own.
    list.selectRow(grid, (routes ? list.inteModel : list.parModel)->rowAt(0)->rowid);

    // A click in the second row's detail cell opens its editor, and a click
    // on the editor's button opens the picker for that row.
    const QRect cell = grid->visualRect(grid->model()->index(1, 1));
    QVERIFY(cell.isValid());
    // Item views receive mouse events on their viewport, and visualRect gives viewport
    // coordinates, so the click is sent there and not to the grid itself.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QToolButton* button = cellButton(*grid);
    QVERIFY(button != nullptr);
    // The button's centre is converted to viewport coordinates before it is compared with the
    // cell. This shows that the editor was opened over the clicked cell.
    QVERIFY(cell.contains(button->mapTo(grid->viewport(), button->rect().center())));
    QString shown;
    prompter.expectDialog([&](QDialog& dialog) {
        if (routes) {
            auto& route = dynamic_cast<TfrmRoute&>(dialog);
            shown = selectedRoute(route);
            route.edtInput->setText(QStringLiteral("注"));
            route.BitBtn1->click();
        } else {
            auto& symptoms = dynamic_cast<TfrmSymptom&>(dialog);
            shown = ticks(symptoms);
            // From "1111111" the first click clears every box and the second ticks box 2, giving
            // "010000" and the text "休克".
            symptoms.CheckBox[6]->click();
            symptoms.CheckBox[1]->click();
            symptoms.BitBtn1->click();
        }
        return dialog.result();
    });
    QTest::mouseClick(button, Qt::LeftButton);
    PYLO_VERIFY_PROMPTER(prompter);

    // The row of the cell changed, and its cell shows it; the other row is as it was.
    if (routes) {
        QCOMPARE(shown, QStringLiteral("未知/所有-ALL"));
        QCOMPARE(routeOf(program, 1), std::make_pair(4, std::string("注射-INJ")));
        QCOMPARE(routeOf(program, 0), std::make_pair(7, std::string("未知/所有-ALL")));
        // Comparing the whole list checks both cells in order and that the grid has just these two
        // rows.
        QCOMPARE(program.detailsIn(grid), QStringList({ QStringLiteral("未知/所有-ALL"), QStringLiteral("注射-INJ") }));
    } else {
        QCOMPARE(shown, QStringLiteral("1111111"));
        QCOMPARE(historyRow(program, 1).sParID, std::string("010000"));
        QCOMPARE(historyRow(program, 0).sParID, std::string("111111"));
        QCOMPARE(program.detailsIn(grid), QStringList({ QStringLiteral("全部/未知"), QStringLiteral("休克") }));
    }
}

// Supplies main() with a QApplication, which the dialogs and the use of qApp in initTestCase need.
// The moc output is included after it because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_MAIN(PickerFormsTest)
#include "PickerFormsTest.moc"
