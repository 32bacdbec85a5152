#include "app/MainForm.h"

#include "ProgramDirectory.h"
#include "ScriptedPrompter.h"
#include "app/AboutForm.h"
#include "app/DataForm.h"
#include "app/EntryCommands.h"
#include "app/HelpWindow.h"
#include "program/PyloApplication.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolBar>
#include <QToolButton>
#include <memory>

using pylo::app::HelpWindow;
using pylo::app::TfrmAbout;
using pylo::app::TfrmData;
using pylo::app::TfrmMain;
using pylo::test::CurrentDirectory;
using pylo::test::ProgramDirectory;
using pylo::test::ScriptedPrompter;

namespace {

// Notes which command handler ran.
class RecordingCommands : public pylo::app::EntryCommands
{
public:
    // One entry per call, in call order, so a handler that runs twice shows up twice. The recorder
    // outlives the windows of the single tests, which is why init() empties this list.
    QStringList ran;
    void actNewExecute() override { ran << QStringLiteral("actNewExecute"); }
    void actDeleteExecute() override { ran << QStringLiteral("actDeleteExecute"); }
    void actClearExecute() override { ran << QStringLiteral("actClearExecute"); }
    void actSingleExecute() override { ran << QStringLiteral("actSingleExecute"); }
    void actCheckAllExecute() override { ran << QStringLiteral("actCheckAllExecute"); }
    void actGoParExecute() override { ran << QStringLiteral("actGoParExecute"); }
    void actGoInteExecute() override { ran << QStringLiteral("actGoInteExecute"); }
    void actPickSymptomExecute() override { ran << QStringLiteral("actPickSymptomExecute"); }
    void actPickRouteExecute() override { ran << QStringLiteral("actPickRouteExecute"); }
    void spdFindModalClick() override { ran << QStringLiteral("spdFindModalClick"); }
};

// The frame's two child windows as far as the main window sees them: a search
// window with its input box and a list window.
class SearchStandIn : public QWidget
{
public:
    // The input box is created as a child of this widget, so the widget deletes it.
    SearchStandIn()
        : edtInput(new QLineEdit(this))
    {
        setWindowTitle(QStringLiteral("药物名称"));
        // Focus given to the window passes on to the input box.
        setFocusProxy(edtInput);
    }
    QLineEdit* edtInput;
};

// Title and text of the question exitQuestion() tells the prompter to expect.
const QString kExitTitle = QStringLiteral("提示信息");
const QString kExitQuestion = QStringLiteral("真的要退出此系统吗?");

// The object names of a menu's items, "-" for a separator.
QStringList itemNames(const QMenu* menu)
{
    // Object names are compared instead of captions, so these order checks do not depend on the
    // wording of the menus.
    QStringList names;
    for (const QAction* item : menu->actions()) {
        names << (item->isSeparator() ? QStringLiteral("-") : item->objectName());
    }
    return names;
}

// Collects each marked item instead of stopping at the first, so a second mark would show up as a
// longer list in the comparison.
QStringList checkedLevelItems(const TfrmMain& window)
{
    QStringList checked;
    for (const QAction* item : window.mnDoc) {
        if (item->isChecked()) {
            checked << item->objectName();
        }
    }
    return checked;
}

// The block of the manual that holds the anchor, invalid when none does.
QTextBlock anchorBlock(const QTextDocument& document, const QString& anchor)
{
    // Qt keeps an anchor in the character format of the text it covers, not in the block, so the
    // search has to look at the fragments of each block. The first block that matches wins.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            if (fragment.fragment().charFormat().anchorNames().contains(anchor)) {
                return block;
            }
        }
    }
    return {};
}

} // namespace

// QtTest runs the private slots. A slot ending in _data supplies the rows for the slot of the same
// name, and init() and cleanup() run around each row, so every row starts with its own directory
// and leaves no window to the next.
class MainFormTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void enabledStatesAndMarksAtStart_data();
    void enabledStatesAndMarksAtStart();
    void menusHoldTheirItemsInOrder();
    void toolBarHoldsItsButtonsInOrder();
    void shortcutsReachTheirHandlers_data();
    void shortcutsReachTheirHandlers();
    void disabledActionsIgnoreTheirShortcutsAndMenuItems();
    void toolButtonsRunTheHandlersThemselves_data();
    void toolButtonsRunTheHandlersThemselves();
    void f2PutsTheFocusIntoTheSearchInput();
    void levelItemsMarkExactlyOneLevel_data();
    void levelItemsMarkExactlyOneLevel();
    void previewTwiceEndsAsItStarted();
    void settingsAreShownInTheMenus_data();
    void settingsAreShownInTheMenus();
    void exitQuestion_data();
    void exitQuestion();
    void helpShowsTheManualInAWindowOfTheProgram();
    void helpWithoutTheManualSaysSo();
    void f1OpensTheSectionOfTheFocusedWindow_data();
    void f1OpensTheSectionOfTheFocusedWindow();
    void f1FollowsTheFocusAcrossTheFrame();
    void aboutBoxShowsTheProductAndCloses_data();
    void aboutBoxShowsTheProductAndCloses();
    void statusBarShowsTheHintUnderTheMouse();
    void toolBarWidthFollowsTheScreen_data();
    void toolBarWidthFollowsTheScreen();

private:
    // A main window on an opened data module, with the search and list stand-ins in its frame.
    void openWindow();
    // The project's manual where the program looks for it.
    void installManual();

    // Each of these is built on earlier ones: the data module on the directory's path, the window
    // on the data module and the recorder. Keep the declarations in this order, since members are
    // destroyed from the last to the first.
    std::unique_ptr<ProgramDirectory> m_program;
    std::unique_ptr<CurrentDirectory> m_current;
    std::unique_ptr<TfrmData> m_data;
    RecordingCommands m_commands;
    std::unique_ptr<TfrmMain> m_window;
    // Both pointers are borrowed. openWindow() sets them anew and hands the widgets to the main
    // window; do not use them once cleanup() has run.
    SearchStandIn* m_search = nullptr;
    QWidget* m_list = nullptr;
};

// Runs once, before the first window is built, on the application object that QTEST_MAIN has
// created.
void MainFormTest::initTestCase()
{
    pylo::program::initialiseApplication(*qApp);
}

// Runs before each test function and each data row. The order matters, because the second object
// is built from the path of the first.
void MainFormTest::init()
{
    m_program = std::make_unique<ProgramDirectory>();
    m_current = std::make_unique<CurrentDirectory>(m_program->path());
    m_commands.ran.clear();
}

// Takes things down in the reverse order of their building, so nothing outlives what it refers to:
// the window goes before the data module, and the directory goes last. It also runs after a test
// that failed halfway.
void MainFormTest::cleanup()
{
    m_window.reset();
    m_data.reset();
    m_current.reset();
    m_program.reset();
}

void MainFormTest::openWindow()
{
    m_data = std::make_unique<TfrmData>(m_program->path());
    // The databases are opened before the main window is built on the data module.
    QVERIFY(m_data->OpenDatabases());
    m_window = std::make_unique<TfrmMain>(*m_data, m_commands);
    m_list = new QWidget;
    m_list->setWindowTitle(QStringLiteral("药物审查"));
    // The two child windows lie side by side: the search window covers x 0 to 329 and the list
    // starts at 332, so neither hides the other from the mouse.
    m_window->addChildWindow(m_list, QRect(332, 0, 440, 400));
    m_search = new SearchStandIn;
    m_window->addChildWindow(m_search, QRect(0, 0, 330, 400));
    m_window->setSearchInput(m_search->edtInput);
    m_window->show();
    // addChildWindow() has put each widget into a parent of its own inside the frame, and it is
    // this parent that has to be shown.
    m_list->parentWidget()->show();
    m_search->parentWidget()->show();
    m_window->activateWindow();
    // Qt delivers shortcuts and keyboard focus to the active window, so the key tests depend on
    // this wait.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
}

void MainFormTest::enabledStatesAndMarksAtStart_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("enabled");
    // Actions, tool buttons and menu items stand in one table. Their states can differ for one
    // command: actDelete starts enabled and spdDelete disabled, while actSingle starts disabled
    // and spdSingle enabled.
    const std::pair<const char*, bool> states[] = {
        { "actNew", true },       { "actDelete", true },    { "actClear", true },
        { "actSingle", false },   { "actCheckAll", false }, { "actExit", true },
        { "actGoPar", true },     { "actGoInte", true },    { "actPickSymptom", true },
        { "actPickRoute", true }, { "actPreView", true },   { "spdNew", true },
        { "spdDelete", false },   { "spdClear", false },    { "spdGoPar", true },
        { "spdGoInte", true },    { "spdSingle", true },    { "spdCheckAll", false },
        { "spdFindModal", true }, { "spdExit", true },      { "S1", false },
        { "Z1", false },          { "mnNew", true },        { "D1", true },
    };
    for (const auto& [name, enabled] : states) {
        QTest::newRow(name) << QString::fromLatin1(name) << enabled;
    }
}

void MainFormTest::enabledStatesAndMarksAtStart()
{
    QFETCH(QString, name);
    QFETCH(bool, enabled);
    ScriptedPrompter prompter;
    openWindow();
    // Menu items are QActions too, so this first search finds actions and menu items alike; only
    // tool buttons are left for the second.
    if (auto* action = m_window->findChild<QAction*>(name)) {
        QCOMPARE(action->isEnabled(), enabled);
    } else if (auto* button = m_window->findChild<QToolButton*>(name)) {
        QCOMPARE(button->isEnabled(), enabled);
    } else {
        // A name that matches nothing fails the row, so a renamed component cannot slip through
        // unchecked.
        QFAIL(qPrintable(QStringLiteral("no component ") + name));
    }
    // No Pylo.ini has been written for this test, so from here on the start values are checked:
    // preview on, level 3, find mode 2.
    QVERIFY(m_window->actPreView->isChecked());
    QVERIFY(m_window->mmPreView->isChecked());
    QVERIFY(m_window->mnFind2->isChecked());
    QVERIFY(!m_window->mnFind1->isChecked());
    QCOMPARE(checkedLevelItems(*m_window), QStringList { QStringLiteral("mnDoc3") });
    QCOMPARE(m_window->iCheckDocLevel, 3);
    QCOMPARE(m_window->iFindMode, 2);
    // The button carries the find mode in its Tag property, and the two must agree.
    QCOMPARE(m_window->spdFindModal->property("Tag").toInt(), m_window->iFindMode);
    QCOMPARE(m_window->spdFindModal->toolTip(), QStringLiteral("左等查找"));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Veltrane 2004"));
    PYLO_VERIFY_PROMPTER(prompter);
}

void MainFormTest::menusHoldTheirItemsInOrder()
{
    ScriptedPrompter prompter;
    openWindow();
    const QList<QAction*> menus = m_window->MainMenu2->actions();
    QCOMPARE(menus.size(), 4);
    QCOMPARE(menus[0]->text(), QStringLiteral("文件(&F)"));
    QCOMPARE(menus[1]->text(), QStringLiteral("编辑(&E)"));
    QCOMPARE(menus[2]->text(), QStringLiteral("设置(&S)"));
    QCOMPARE(menus[3]->text(), QStringLiteral("帮助(&H)"));
    // Separators count as items here, so a missing or moved dividing line fails the test as well.
    QCOMPARE(itemNames(m_window->mnFile), QStringList({ "mnNew", "-", "S1", "Z1", "-", "X1" }));
    QCOMPARE(itemNames(m_window->mnEdit), QStringList({ "D1", "mnClear" }));
    QCOMPARE(
        itemNames(m_window->mnReport),
        QStringList({ "mmPreView", "-", "mnDoc1", "mnDoc2", "mnDoc3", "mnDoc4", "mnDoc5", "-", "mnFind1", "mnFind2" }));
    QCOMPARE(itemNames(m_window->mnHelp), QStringList({ "mnHelp1", "N7" }));
    // An item shows its action's caption with the shortcut beside it.
    QCOMPARE(m_window->mnNew->text(), QStringLiteral("新建(&N)\tCtrl+N"));
    QCOMPARE(m_window->D1->text(), QStringLiteral("删除(&D)\tShift+Del"));
    // This item has no shortcut, so its text has no tab part.
    QCOMPARE(m_window->mmPreView->text(), QStringLiteral("打印前预览"));
    // The array counts from 0: index 4 is mnDoc5, whose tag is 105.
    QCOMPARE(m_window->mnDoc[4]->property("Tag").toInt(), 105);
    QCOMPARE(m_window->mnDoc[4]->text(), QStringLiteral("&5.不确定，仅见报道"));
    PYLO_VERIFY_PROMPTER(prompter);
}

void MainFormTest::toolBarHoldsItsButtonsInOrder()
{
    ScriptedPrompter prompter;
    openWindow();
    QStringList names;
    for (QAction* item : m_window->ToolBar1->actions()) {
        QWidget* widget = m_window->ToolBar1->widgetForAction(item);
        auto* button = qobject_cast<QToolButton*>(widget);
        // What is not a tool button is a gap between groups. It must be 8 pixels wide and enters
        // the list as a bar, so the grouping is checked along with the order.
        if (button == nullptr) {
            QCOMPARE(widget->width(), 8);
            names << QStringLiteral("|");
            continue;
        }
        names << button->objectName();
        // Size and icon are checked for each button; the whole bar, at 30 pixels, is 6 higher than
        // a button.
        QCOMPARE(button->size(), QSize(40, 24));
        QVERIFY2(!button->icon().isNull(), qPrintable(button->objectName()));
    }
    QCOMPARE(names,
             QStringList({ "spdNew", "|", "spdDelete", "spdClear", "|", "spdGoPar", "spdGoInte", "|", "spdSingle",
                           "spdCheckAll", "|", "spdFindModal", "|", "spdExit" }));
    QCOMPARE(m_window->ToolBar1->height(), 30);
    PYLO_VERIFY_PROMPTER(prompter);
}

void MainFormTest::shortcutsReachTheirHandlers_data()
{
    // F2 and Ctrl+Q are not in this table because they do not end in the recorder;
    // f2PutsTheFocusIntoTheSearchInput() and exitQuestion() cover them.
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("handler");
    QTest::newRow("Ctrl+N") << QKeySequence(Qt::CTRL | Qt::Key_N) << QStringLiteral("actNewExecute");
    QTest::newRow("Shift+Del") << QKeySequence(Qt::SHIFT | Qt::Key_Delete) << QStringLiteral("actDeleteExecute");
    QTest::newRow("Ctrl+Del") << QKeySequence(Qt::CTRL | Qt::Key_Delete) << QStringLiteral("actClearExecute");
    QTest::newRow("F3") << QKeySequence(Qt::Key_F3) << QStringLiteral("actSingleExecute");
    QTest::newRow("F4") << QKeySequence(Qt::Key_F4) << QStringLiteral("actCheckAllExecute");
    QTest::newRow("F5") << QKeySequence(Qt::Key_F5) << QStringLiteral("actGoParExecute");
    QTest::newRow("F6") << QKeySequence(Qt::Key_F6) << QStringLiteral("actGoInteExecute");
}

void MainFormTest::shortcutsReachTheirHandlers()
{
    QFETCH(QKeySequence, keys);
    QFETCH(QString, handler);
    ScriptedPrompter prompter;
    openWindow();
    // As the enabling rules will once a drug is at hand.
    m_window->actSingle->setEnabled(true);
    m_window->actCheckAll->setEnabled(true);
    // From the frame, and from inside a child window.
    QTest::keySequence(m_window.get(), keys);
    // Shift+Del and Ctrl+Del are editing keys in a line edit too, so this second press shows
    // whether the frame's shortcut wins over the input box.
    QTest::keySequence(m_search->edtInput, keys);
    // One entry for each press: F5, for example, must give actGoParExecute twice and nothing else.
    QCOMPARE(m_commands.ran, QStringList({ handler, handler }));
    PYLO_VERIFY_PROMPTER(prompter);
}

void MainFormTest::disabledActionsIgnoreTheirShortcutsAndMenuItems()
{
    ScriptedPrompter prompter;
    openWindow();
    // The actions behind F3 and F4 start out disabled, as enabledStatesAndMarksAtStart() checks.
    // Two key presses and two menu triggers must leave the record empty.
    QTest::keyClick(m_window.get(), Qt::Key_F3);
    QTest::keyClick(m_window.get(), Qt::Key_F4);
    m_window->S1->trigger();
    m_window->Z1->trigger();
    QVERIFY(m_commands.ran.isEmpty());
    // A menu item follows its action's state.
    m_window->actCheckAll->setEnabled(true);
    QVERIFY(m_window->Z1->isEnabled());
    m_window->Z1->trigger();
    m_window->mnNew->trigger();
    m_window->mnClear->trigger();
    // Exactly three names, in the order of the triggers: the attempts made while the actions were
    // disabled are not caught up on later.
    QCOMPARE(m_commands.ran, QStringList({ "actCheckAllExecute", "actNewExecute", "actClearExecute" }));
    PYLO_VERIFY_PROMPTER(prompter);
}

void MainFormTest::toolButtonsRunTheHandlersThemselves_data()
{
    // spdDelete, spdClear and spdCheckAll have no row because they start disabled and would ignore
    // the click. spdExit asks a question first and is tested in exitQuestion().
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("handler");
    QTest::newRow("spdNew") << QStringLiteral("spdNew") << QStringLiteral("actNewExecute");
    QTest::newRow("spdGoPar") << QStringLiteral("spdGoPar") << QStringLiteral("actGoParExecute");
    QTest::newRow("spdGoInte") << QStringLiteral("spdGoInte") << QStringLiteral("actGoInteExecute");
    // Enabled though its action is not: the buttons are not tied to the actions.
    QTest::newRow("spdSingle") << QStringLiteral("spdSingle") << QStringLiteral("actSingleExecute");
    QTest::newRow("spdFindModal") << QStringLiteral("spdFindModal") << QStringLiteral("spdFindModalClick");
}

void MainFormTest::toolButtonsRunTheHandlersThemselves()
{
    QFETCH(QString, button);
    QFETCH(QString, handler);
    ScriptedPrompter prompter;
    openWindow();
    auto* widget = m_window->findChild<QToolButton*>(button);
    QVERIFY(widget != nullptr);
    QTest::mouseClick(widget, Qt::LeftButton);
    // A single entry also shows that one click does not run the handler twice, once by the button
    // and once by an action.
    QCOMPARE(m_commands.ran, QStringList { handler });
    PYLO_VERIFY_PROMPTER(prompter);
}

void MainFormTest::f2PutsTheFocusIntoTheSearchInput()
{
    ScriptedPrompter prompter;
    openWindow();
    // A second input box inside the list window, so that the focus starts in a different child
    // window from the one F2 should reach.
    auto* elsewhere = new QLineEdit(m_list);
    elsewhere->show();
    elsewhere->setFocus();
    // The focus may arrive only after events have been processed, hence the retry. Without this
    // check the test could pass with the focus in the search input from the start.
    QTRY_COMPARE(QApplication::focusWidget(), elsewhere);
    QTest::keyClick(elsewhere, Qt::Key_F2);
    // No retry here: the focus must have moved by the time the key press has been handled.
    QCOMPARE(QApplication::focusWidget(), m_search->edtInput);
    // F2 is the frame's: the input box does not receive it as a key.
    m_window->setFocus();
    QTest::keyClick(m_window.get(), Qt::Key_F2);
    QCOMPARE(QApplication::focusWidget(), m_search->edtInput);
    QVERIFY(m_search->edtInput->text().isEmpty());
    // F2 only moves the focus and runs none of the recorded commands.
    QVERIFY(m_commands.ran.isEmpty());
    PYLO_VERIFY_PROMPTER(prompter);
}

void MainFormTest::levelItemsMarkExactlyOneLevel_data()
{
    QTest::addColumn<int>("level");
    for (int level = 1; level <= 5; ++level) {
        QTest::addRow("mnDoc%d", level) << level;
    }
}

void MainFormTest::levelItemsMarkExactlyOneLevel()
{
    QFETCH(int, level);
    ScriptedPrompter prompter;
    openWindow();
    // Levels count from 1 and the array from 0, so level 3 is mnDoc[2], the item named mnDoc3.
    QAction* item = m_window->mnDoc[static_cast<std::size_t>(level - 1)];
    const QStringList marked { QStringLiteral("mnDoc%1").arg(level) };
    item->trigger();
    QCOMPARE(m_window->iCheckDocLevel, level);
    QCOMPARE(checkedLevelItems(*m_window), marked);
    // Choosing the marked item again keeps it marked.
    item->trigger();
    // Triggering a checkable action normally flips its mark, so a second choice of the same item
    // is where the mark could get lost.
    QCOMPARE(m_window->iCheckDocLevel, level);
    QCOMPARE(checkedLevelItems(*m_window), marked);
    PYLO_VERIFY_PROMPTER(prompter);
}

// The setting lives in three places that must agree after each step: bPreView in the data module,
// the mark of the action and the mark of the menu item. It starts on and goes off, on, off.
void MainFormTest::previewTwiceEndsAsItStarted()
{
    ScriptedPrompter prompter;
    openWindow();
    m_window->mmPreView->trigger();
    QVERIFY(!m_data->bPreView);
    QVERIFY(!m_window->actPreView->isChecked());
    QVERIFY(!m_window->mmPreView->isChecked());
    // The first change came through the menu item, this one comes through the action; both must
    // move the same setting.
    m_window->actPreView->trigger();
    QVERIFY(m_data->bPreView);
    QVERIFY(m_window->actPreView->isChecked());
    QVERIFY(m_window->mmPreView->isChecked());
    // Called as a handler, not through the action, it inverts as well.
    m_window->actPreViewExecute();
    QVERIFY(!m_data->bPreView);
    QVERIFY(!m_window->mmPreView->isChecked());
    PYLO_VERIFY_PROMPTER(prompter);
}

void MainFormTest::settingsAreShownInTheMenus_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("marked");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("preview");
    // PreView is missing from this file, and the preview stays on.
    QTest::newRow("level 5") << QStringLiteral("[Pylo]\nCheckDocLevel=5\n") << QStringLiteral("mnDoc5") << 5 << true;
    QTest::newRow("level 2, no preview") << QStringLiteral("[Pylo]\nCheckDocLevel=2\nPreView=0\n")
                                         << QStringLiteral("mnDoc2") << 2 << false;
    // A level outside 1 to 5 becomes 5, both for 9 here and for 0 in the row below. It does not
    // fall back to 3, the level used when the file gives none.
    QTest::newRow("level above 5") << QStringLiteral("[Pylo]\nCheckDocLevel=9\n") << QStringLiteral("mnDoc5") << 5
                                   << true;
    QTest::newRow("level 0") << QStringLiteral("[Pylo]\nCheckDocLevel=0\n") << QStringLiteral("mnDoc5") << 5 << true;
    // Of the values tried here only 0 turns the preview off; 2 counts as on.
    QTest::newRow("preview other than 0 and 1")
        << QStringLiteral("[Pylo]\nPreView=2\n") << QStringLiteral("mnDoc3") << 3 << true;
    // Neither the broken section line nor the doubled equals sign stops the start; the window
    // shows the same level 3 and preview as without a file.
    QTest::newRow("garbage") << QStringLiteral("\x01\x02garbage\n[Pylo\nCheckDocLevel==\n") << QStringLiteral("mnDoc3")
                             << 3 << true;
}

void MainFormTest::settingsAreShownInTheMenus()
{
    QFETCH(QString, content);
    QFETCH(QString, marked);
    QFETCH(int, level);
    QFETCH(bool, preview);
    // Written before openWindow(), because the settings are taken over while the data module and
    // the window are being built.
    m_program->write("Pylo.ini", content.toStdString());
    ScriptedPrompter prompter;
    openWindow();
    QCOMPARE(checkedLevelItems(*m_window), QStringList { marked });
    QCOMPARE(m_window->iCheckDocLevel, level);
    QCOMPARE(m_data->bPreView, preview);
    QCOMPARE(m_window->actPreView->isChecked(), preview);
    QCOMPARE(m_window->mmPreView->isChecked(), preview);
    PYLO_VERIFY_PROMPTER(prompter);
}

void MainFormTest::exitQuestion_data()
{
    QTest::addColumn<QString>("route");
    QTest::addColumn<bool>("yes");
    // Four ways out with two answers each make eight rows, each with a window of its own.
    for (const char* route : { "Ctrl+Q", "spdExit", "X1", "close button" }) {
        QTest::addRow("%s, yes", route) << QString::fromLatin1(route) << true;
        QTest::addRow("%s, no", route) << QString::fromLatin1(route) << false;
    }
}

void MainFormTest::exitQuestion()
{
    QFETCH(QString, route);
    QFETCH(bool, yes);
    ScriptedPrompter prompter;
    openWindow();
    // Level 1 differs from the start value 3, so it can be recognised afterwards: in the saved
    // file after a yes, in the still open window after a no.
    m_window->mnDoc[0]->trigger();
    bool closed = false;
    connect(m_window.get(), &TfrmMain::closed, this, [&closed] { closed = true; });
    // Has to be registered before the exit is tried, because the question comes up and is answered
    // while that call is running.
    prompter.expectMessage(kExitTitle, kExitQuestion, yes ? QMessageBox::Yes : QMessageBox::No);
    if (route == QStringLiteral("Ctrl+Q")) {
        QTest::keySequence(m_window.get(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    } else if (route == QStringLiteral("spdExit")) {
        QTest::mouseClick(m_window->spdExit, Qt::LeftButton);
    } else if (route == QStringLiteral("X1")) {
        m_window->X1->trigger();
    } else {
        // The row "close button" ends up here: close() is what the window's own close button leads
        // to.
        m_window->close();
    }
    PYLO_VERIFY_PROMPTER(prompter);
    QCOMPARE(closed, yes);
    QCOMPARE(m_window->isVisible(), !yes);
    if (yes) {
        // The whole file is compared, so it must hold these two settings and nothing more. The
        // preview was not touched and is saved as 1.
        QCOMPARE(m_program->read("Pylo.ini"), std::string("[Pylo]\nCheckDocLevel=1\nPreView=1\n"));
    } else {
        // After a no, nothing may be written, and the chosen level stays in force.
        QVERIFY(!m_program->exists("Pylo.ini"));
        QCOMPARE(m_window->iCheckDocLevel, 1);
    }
}

// Copies the manual named by the build's PYLO_MANUAL into the test's own directory. Call it before
// help is asked for; it may come after openWindow(), since the file is looked up only when help
// opens.
void MainFormTest::installManual()
{
    QFile manual(QStringLiteral(PYLO_MANUAL));
    QVERIFY2(manual.open(QIODevice::ReadOnly), qPrintable(manual.errorString()));
    m_program->write("data/pylo.html", manual.readAll().toStdString());
}

void MainFormTest::helpShowsTheManualInAWindowOfTheProgram()
{
    ScriptedPrompter prompter;
    openWindow();
    installManual();
    m_window->mnHelp1->trigger();
    HelpWindow* help = m_window->helpWindow();
    QVERIFY(help != nullptr);
    QVERIFY(help->isVisible());
    // The page shown must be the copy in the program directory, not the project's own file.
    QCOMPARE(help->browser->source().toLocalFile(), QString::fromStdString(m_program->file("data/pylo.html")));
    QVERIFY(help->browser->toPlainText().contains(QStringLiteral("Veltrane 2004 用户手册")));
    // Opened from the menu, the manual starts at its top and not at a section.
    QCOMPARE(help->browser->verticalScrollBar()->value(), 0);
    PYLO_VERIFY_PROMPTER(prompter);
}

void MainFormTest::helpWithoutTheManualSaysSo()
{
    ScriptedPrompter prompter;
    openWindow();
    // installManual() is not called in this test, so the help command finds no file and has to
    // report it.
    prompter.expectMessage(QStringLiteral("警告信息"), QStringLiteral("帮助文件无法打开："), QMessageBox::Ok, false);
    m_window->mnHelp1->trigger();
    PYLO_VERIFY_PROMPTER(prompter);
    // Both outcomes are accepted: no help window was created, or one exists but stays hidden.
    QVERIFY(m_window->helpWindow() == nullptr || !m_window->helpWindow()->isVisible());
}

void MainFormTest::f1OpensTheSectionOfTheFocusedWindow_data()
{
    QTest::addColumn<QString>("topic");
    // Each topic string serves twice: as the help topic of the window and as the name of the
    // anchor that the manual must contain. A topic without a section in the manual fails its row.
    for (const char* topic :
         { pylo::app::help_topic::kMain, pylo::app::help_topic::kSearch, pylo::app::help_topic::kLists,
           pylo::app::help_topic::kRoute, pylo::app::help_topic::kSymptom, pylo::app::help_topic::kResult,
           pylo::app::help_topic::kInteractionDetail, pylo::app::help_topic::kReactionDetail,
           pylo::app::help_topic::kDuplicates, pylo::app::help_topic::kDuplicateDetail }) {
        QTest::newRow(topic) << QString::fromLatin1(topic);
    }
}

void MainFormTest::f1OpensTheSectionOfTheFocusedWindow()
{
    QFETCH(QString, topic);
    ScriptedPrompter prompter;
    openWindow();
    installManual();
    // A window of this topic, modal like the program's dialogs, with a control inside.
    QDialog window(m_window.get());
    // The topic is set on the dialog and F1 is pressed in the input box, so the lookup has to
    // climb from the control to the window around it.
    pylo::app::setHelpTopic(&window, topic.toLatin1().constData());
    auto* input = new QLineEdit(&window);
    // Modal but opened with show() instead of exec(), so the test keeps control and can send the
    // key itself.
    window.setModal(true);
    window.show();
    input->setFocus();
    QTest::keyClick(input, Qt::Key_F1);

    HelpWindow* help = m_window->helpWindow();
    QVERIFY(help != nullptr);
    QVERIFY(help->isVisible());
    // It belongs to the window F1 came from, so that the modal window does not block it.
    QCOMPARE(help->parentWidget(), &window);
    const QTextBlock heading = anchorBlock(*help->browser->document(), topic);
    QVERIFY2(heading.isValid(), qPrintable(QStringLiteral("the manual has no section ") + topic));
    // cursorRect() counts from the visible part of the browser, so a top of 0 means the upper edge
    // of what the reader sees, however far the page is scrolled.
    const QRect shown = help->browser->cursorRect(QTextCursor(heading));
    const QScrollBar* bar = help->browser->verticalScrollBar();
    // The section stands at the top, or as near as the end of the manual lets it.
    QVERIFY2(
        shown.top() >= 0 && (shown.top() < shown.height() * 2 || bar->value() == bar->maximum()),
        qPrintable(
            QStringLiteral("heading at %1, scrolled %2 of %3").arg(shown.top()).arg(bar->value()).arg(bar->maximum())));
    QVERIFY(shown.bottom() < help->browser->viewport()->height());
    PYLO_VERIFY_PROMPTER(prompter);
}

void MainFormTest::f1FollowsTheFocusAcrossTheFrame()
{
    ScriptedPrompter prompter;
    openWindow();
    installManual();
    pylo::app::setHelpTopic(m_search, pylo::app::help_topic::kSearch);
    pylo::app::setHelpTopic(m_list, pylo::app::help_topic::kLists);
    // The client area gets no topic in this test and must still lead to the section "main"; the
    // other two lead to the topics set just above.
    const std::pair<QWidget*, QString> cases[] = {
        { m_search->edtInput, QStringLiteral("search") },
        { m_list, QStringLiteral("lists") },
        { m_window->ClientArea, QStringLiteral("main") },
    };
    // The same window is used for all three keys, so each F1 also has to move a manual that is
    // already open to a new section.
    for (const auto& [control, topic] : cases) {
        QTest::keyClick(control, Qt::Key_F1);
        HelpWindow* help = m_window->helpWindow();
        QVERIFY(help != nullptr);
        // The child windows lie inside the frame, so the help belongs to the frame and not to the
        // child that had the focus.
        QCOMPARE(help->parentWidget(), m_window.get());
        const QRect shown = help->browser->cursorRect(QTextCursor(anchorBlock(*help->browser->document(), topic)));
        QVERIFY2(shown.top() >= 0 && shown.top() < shown.height() * 2, qPrintable(topic));
    }
    // F1 inside the manual's own window moves nothing.
    HelpWindow* help = m_window->helpWindow();
    // The position is taken after the last section was opened and must be the same after F1 in the
    // browser.
    const int at = help->browser->verticalScrollBar()->value();
    QTest::keyClick(help->browser, Qt::Key_F1);
    QCOMPARE(help->browser->verticalScrollBar()->value(), at);
    PYLO_VERIFY_PROMPTER(prompter);
}

void MainFormTest::aboutBoxShowsTheProductAndCloses_data()
{
    QTest::addColumn<bool>("byPicture");
    QTest::newRow("button") << false;
    QTest::newRow("double-click on the picture") << true;
}

void MainFormTest::aboutBoxShowsTheProductAndCloses()
{
    QFETCH(bool, byPicture);
    ScriptedPrompter prompter;
    openWindow();
    // QCOMPARE returns without a value on failure and cannot stand in a lambda that returns int,
    // so the findings are gathered here and checked once the box has closed.
    bool looked = false;
    prompter.expectDialog([&](QDialog& dialog) {
        auto* about = qobject_cast<TfrmAbout*>(&dialog);
        if (about == nullptr) {
            // The cast gives each return in the lambda the type int, as a lambda without a
            // declared return type requires.
            return int(QDialog::Rejected);
        }
        looked = about->windowTitle() == QStringLiteral("关于") && about->parent() == m_window.get()
            && about->ProductName->text() == QStringLiteral("Veltrane") && about->ProductName->font().pixelSize() == 19
            && about->ProductName->font().bold()
            && about->Version->text() == QStringLiteral("Version 2004(Build 02.14)")
            && about->Comments->text() == QStringLiteral("该系统可为家庭、医生工作者等提供用药参考.")
            && about->OKButton->text() == QStringLiteral("确定[&O]") && about->Image1->size() == QSize(99, 248)
            && !about->Image1->pixmap().isNull();
        // Neither Accepted (1) nor Rejected (0), so a result left behind by the click can be told
        // from one that was never set.
        about->setResult(-1);
        about->show();
        // Mouse events need a window that is on the screen, so the clicks wait for it.
        if (!QTest::qWaitForWindowExposed(about)) {
            return int(QDialog::Rejected);
        }
        if (byPicture) {
            QTest::mouseDClick(about->Image1, Qt::LeftButton);
            // The button comes up again after the box has gone.
            QTest::mouseRelease(about->Image1, Qt::LeftButton);
        } else {
            QTest::mouseClick(about->OKButton, Qt::LeftButton);
        }
        return about->result();
    });
    // The box opens and closes within this call, so the lambda runs while the local variables it
    // refers to still exist.
    m_window->N7->trigger();
    PYLO_VERIFY_PROMPTER(prompter);
    QVERIFY(looked);
    // The box must not stay behind as a child of the main window after closing.
    QVERIFY(m_window->findChildren<TfrmAbout*>().isEmpty());
}

void MainFormTest::statusBarShowsTheHintUnderTheMouse()
{
    ScriptedPrompter prompter;
    openWindow();
    QTest::mouseMove(m_window->spdNew);
    // The hint arrives through the event loop after the mouse has moved, hence the retry.
    QTRY_COMPARE(m_window->lblHint->text(), QStringLiteral("开始新的审查(Ctrl+N)"));
    // Moving straight on to a second button shows that its hint replaces the first.
    QTest::mouseMove(m_window->spdGoInte);
    QTRY_COMPARE(m_window->lblHint->text(), QStringLiteral("选入组方药物(F6)"));
    PYLO_VERIFY_PROMPTER(prompter);
}

void MainFormTest::toolBarWidthFollowsTheScreen_data()
{
    QTest::addColumn<int>("screen");
    QTest::addColumn<int>("width");
    // The rows sit on both sides of the steps: up to 640 gives 800, up to 800 gives 1024, up to
    // 1280 gives 1280. At 1920 the width passed in is returned.
    QTest::newRow("640") << 640 << 800;
    QTest::newRow("641") << 641 << 1024;
    QTest::newRow("800") << 800 << 1024;
    QTest::newRow("801") << 801 << 1280;
    QTest::newRow("1280") << 1280 << 1280;
    QTest::newRow("1920 keeps the design width") << 1920 << 777;
}

void MainFormTest::toolBarWidthFollowsTheScreen()
{
    QFETCH(int, screen);
    QFETCH(int, width);
    // The function is static, so no window is needed. 777 equals none of the three steps, so it
    // can only come from the second argument.
    QCOMPARE(TfrmMain::toolBarWidthFor(screen, 777), width);
}

// Creates the application object before the tests run, which initTestCase() relies on when it uses
// qApp.
QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
