/*
 * Builds the program's frame and routes each command from menu, toolbar button or key to its
 * handler. The actions are made first, since the menu items copy them and pass clicks back to
 * them, while the toolbar buttons call the handlers directly. Most handlers only forward to the
 * entry commands inside runGuarded, and the results return through showCommandEnabled and
 * showFindMode. An event filter on the whole application sees keys before the focused control
 * does. Settings are read at the end of construction and written when the user confirms closing.
 */
#include "app/MainForm.h"

#include "app/AboutForm.h"
#include "app/Artwork.h"
#include "app/ChildWindowLayout.h"
#include "app/Communit.h"
#include "app/DataForm.h"
#include "app/EntryCommands.h"
#include "app/HandlerGuard.h"
#include "app/HelpWindow.h"
#include "app/Prompter.h"
#include "data/DataError.h"
#include "data/FileLocations.h"
#include "data/GridLayout.h"
#include "data/SettingsFile.h"
#include "gui/SongFont.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStandardPaths>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

namespace pylo::app {

namespace {

const QSize kToolButtonSize(40, 24);
constexpr int kToolBarHeight = 30;
constexpr int kSeparatorWidth = 8;

QAction* makeAction(QObject* owner, const char* name, const QString& caption, const QString& hint,
                    const QKeySequence& shortcut, bool enabled)
{
    auto* action = new QAction(caption, owner);
    action->setObjectName(QString::fromLatin1(name));
    action->setStatusTip(hint);
    // Without a hint the tooltip falls back to the caption, while the status tip stays empty.
    action->setToolTip(hint.isEmpty() ? caption : hint);
    action->setShortcut(shortcut);
    action->setEnabled(enabled);
    return action;
}

// A menu item that stands for an action: it shows the action's caption, hint,
// shortcut, enabled state and check mark, and runs the action when chosen.
void mirror(QAction* item, const QAction* action)
{
    // The shortcut is only text here: a menu draws what follows the tab in its shortcut column.
    // Setting it as a real shortcut on the item too would register the same key twice, and Qt then
    // treats the key as ambiguous and triggers neither action normally.
    QString text = action->text();
    if (!action->shortcut().isEmpty()) {
        text += QLatin1Char('\t') + action->shortcut().toString(QKeySequence::NativeText);
    }
    item->setText(text);
    item->setStatusTip(action->statusTip());
    item->setEnabled(action->isEnabled());
    item->setVisible(action->isVisible());
    item->setCheckable(action->isCheckable());
    item->setChecked(action->isChecked());
}

void addSeparatorTo(QToolBar* bar)
{
    auto* line = new QFrame(bar);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    // 24 - 4 = 20 pixels high, a little shorter than the buttons beside it.
    line->setFixedSize(kSeparatorWidth, kToolButtonSize.height() - 4);
    bar->addWidget(line);
}

} // namespace

TfrmMain::TfrmMain(TfrmData& dataModule, EntryCommands& commands, QWidget* parent)
    : QMainWindow(parent)
    , m_data(dataModule)
    , m_commands(commands)
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(kApplicationTitle);
    setHelpTopic(this, help_topic::kMain);
    setFont(gui::songFont());

    ClientArea = new QMdiArea(this);
    ClientArea->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(ClientArea);

    // createMenus reads the actions through addMenuItem, so createActions has to run before it.
    createActions();
    createToolBar();
    createMenus();
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    setStatusBar(StatusBar);
    // The hints of the control under the mouse have their own place, so that
    // a message of the program stays until the next one.
    lblHint = new QLabel(StatusBar);
    lblHint->setObjectName(QStringLiteral("lblHint"));
    lblHint->setMinimumWidth(260);
    StatusBar->addPermanentWidget(lblHint);

    // Needs ClientArea, and must exist before the first addChildWindow call, which registers each
    // frame with it.
    m_childLayout = new ChildWindowLayout(*ClientArea,
                                          QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                                              + QLatin1Char('/') + QString::fromLatin1(data::kGridLayoutFileName),
                                          this);

    // Key preview: keys reach FormKeyDown before the focused control.
    qApp->installEventFilter(this);

    // These steps work on the toolbar, the menu marks and actPreView, so they come after all of
    // those are built. iFindMode needs no call to showFindMode here: the button and the menu marks
    // are created in prefix mode already.
    FitToolBarToScreen();
    iFindMode = 2;
    ReadSettings();
    ApplySettings();
}

TfrmMain::~TfrmMain()
{
    // Qt drops a destroyed filter by itself, but only in the QObject destructor, when this class's
    // members are already gone. eventFilter reads those members, so it is taken off first.
    qApp->removeEventFilter(this);
}

void TfrmMain::createActions()
{
    actNew = makeAction(this, "actNew", QStringLiteral("新建(&N)"), QStringLiteral("开始新的审查"),
                        QKeySequence(Qt::CTRL | Qt::Key_N), true);
    actDelete = makeAction(this, "actDelete", QStringLiteral("删除(&D)"), QStringLiteral("删除当前记录(Shift+Del)"),
                           QKeySequence(Qt::SHIFT | Qt::Key_Delete), true);
    actClear = makeAction(this, "actClear", QStringLiteral("清空(&C)"), QStringLiteral("清空当前记录(ctrl+del)"),
                          QKeySequence(Qt::CTRL | Qt::Key_Delete), true);
    // The two review actions start disabled, so F3 and F4 run nothing until showCommandEnabled
    // turns their group on.
    actSingle = makeAction(this, "actSingle", QStringLiteral("单药审查(&S)"), QStringLiteral("单药审查(F3)"),
                           QKeySequence(Qt::Key_F3), false);
    actCheckAll = makeAction(this, "actCheckAll", QStringLiteral("组药审查(&Z)"), QStringLiteral("组药审查(F4)"),
                             QKeySequence(Qt::Key_F4), false);
    actExit = makeAction(this, "actExit", QStringLiteral("退出(&Q)"), QStringLiteral("退出此系统(ctrl+Q)"),
                         QKeySequence(Qt::CTRL | Qt::Key_Q), true);
    actGoPar = makeAction(this, "actGoPar", QStringLiteral("选入[曾有不良反应药物]->"),
                          QStringLiteral("选入不良反应药物中"), QKeySequence(Qt::Key_F5), true);
    actGoInte = makeAction(this, "actGoInte", QStringLiteral("选入[组方药物]->"), QStringLiteral("选入组方药物中"),
                           QKeySequence(Qt::Key_F6), true);
    // The two pickers are reached through the list window (F7, F8 there), not from a menu here.
    actPickSymptom = makeAction(this, "actPickSymptom", QString(), QString(), QKeySequence(), true);
    actPickRoute = makeAction(this, "actPickRoute", QString(), QString(), QKeySequence(), true);
    actPreView = makeAction(this, "actPreView", QStringLiteral("打印前预览"), QString(), QKeySequence(), true);
    actPreView->setCheckable(true);
    // A starting value only: ApplySettings replaces it with the flag read from the settings.
    actPreView->setChecked(true);

    connect(actNew, &QAction::triggered, this, &TfrmMain::actNewExecute);
    connect(actDelete, &QAction::triggered, this, &TfrmMain::actDeleteExecute);
    connect(actClear, &QAction::triggered, this, &TfrmMain::actClearExecute);
    connect(actSingle, &QAction::triggered, this, &TfrmMain::actSingleExecute);
    connect(actCheckAll, &QAction::triggered, this, &TfrmMain::actCheckAllExecute);
    connect(actExit, &QAction::triggered, this, &TfrmMain::actExitExecute);
    connect(actGoPar, &QAction::triggered, this, &TfrmMain::actGoParExecute);
    connect(actGoInte, &QAction::triggered, this, &TfrmMain::actGoInteExecute);
    connect(actPickSymptom, &QAction::triggered, this, &TfrmMain::actPickSymptomExecute);
    connect(actPickRoute, &QAction::triggered, this, &TfrmMain::actPickRouteExecute);
    connect(actPreView, &QAction::triggered, this, &TfrmMain::actPreViewExecute);

    // The shortcuts work wherever the focus is inside the frame, menus or not.
    addActions({ actNew, actDelete, actClear, actSingle, actCheckAll, actExit, actGoPar, actGoInte, actPickSymptom,
                 actPickRoute, actPreView });
}

// Makes a button inside ToolBar1, which must exist by then, and appends it, so the order of the
// calls is the order on screen. The button has no link to the QAction of the same command; whoever
// changes one must change the other, as showCommandEnabled does.
QToolButton* TfrmMain::addToolButton(const char* name, const QString& hint, ToolIcon icon, bool enabled,
                                     void (TfrmMain::*run)())
{
    auto* button = new QToolButton(ToolBar1);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(toolIcon(icon));
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(kToolButtonSize);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setToolTip(hint);
    button->setStatusTip(hint);
    button->setEnabled(enabled);
    // The buttons call the handlers themselves; the enabling rules set each button with its action.
    connect(button, &QToolButton::clicked, this, run);
    ToolBar1->addWidget(button);
    return button;
}

void TfrmMain::createToolBar()
{
    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    ToolBar1->setFixedHeight(kToolBarHeight);
    // Keeps a right click from reaching the frame, whose standard popup menu would let the user
    // hide the toolbar.
    ToolBar1->setContextMenuPolicy(Qt::PreventContextMenu);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonIconOnly);
    addToolBar(Qt::TopToolBarArea, ToolBar1);

    spdNew = addToolButton("spdNew", QStringLiteral("开始新的审查(Ctrl+N)"), ToolIcon::New, true,
                           &TfrmMain::actNewExecute);
    addSeparatorTo(ToolBar1);
    spdDelete = addToolButton("spdDelete", QStringLiteral("删除当前记录(Shift+Del)"), ToolIcon::Delete, false,
                              &TfrmMain::actDeleteExecute);
    spdClear = addToolButton("spdClear", QStringLiteral("清空当前记录(Ctrl+Del)"), ToolIcon::Clear, false,
                             &TfrmMain::actClearExecute);
    addSeparatorTo(ToolBar1);
    spdGoPar = addToolButton("spdGoPar", QStringLiteral("选入不良反应药物中(F5)"), ToolIcon::GoPar, true,
                             &TfrmMain::actGoParExecute);
    spdGoInte = addToolButton("spdGoInte", QStringLiteral("选入组方药物(F6)"), ToolIcon::GoInte, true,
                              &TfrmMain::actGoInteExecute);
    addSeparatorTo(ToolBar1);
    spdSingle = addToolButton("spdSingle", QStringLiteral("单药审查(F3)"), ToolIcon::Single, true,
                              &TfrmMain::actSingleExecute);
    spdCheckAll = addToolButton("spdCheckAll", QStringLiteral("组药审查(F4)"), ToolIcon::CheckAll, false,
                                &TfrmMain::actCheckAllExecute);
    addSeparatorTo(ToolBar1);
    spdFindModal = addToolButton("spdFindModal", QStringLiteral("左等查找"), ToolIcon::FindPrefix, true,
                                 &TfrmMain::spdFindModalClick);
    // 2 is prefix search, in step with the icon and hint given here; showFindMode rewrites all
    // three together.
    spdFindModal->setProperty("Tag", 2);
    addSeparatorTo(ToolBar1);
    spdExit = addToolButton("spdExit", QStringLiteral("退出此系统(ctrl+Q)"), ToolIcon::Exit, true,
                            &TfrmMain::actExitExecute);
}

// State flows from the action to the item, and clicks flow from the item to the action. The item
// belongs to the menu, so its connections end with it.
QAction* TfrmMain::addMenuItem(QMenu* menu, const char* name, QAction* action)
{
    auto* item = new QAction(menu);
    item->setObjectName(QString::fromLatin1(name));
    mirror(item, action);
    // QAction emits changed for its text, enabled state and mark alike, so code that alters the
    // action need not touch the menu. Mirroring writes to the item only and cannot set off another
    // round.
    connect(action, &QAction::changed, item, [item, action] { mirror(item, action); });
    connect(item, &QAction::triggered, action, [item, action] {
        // Runs the handlers connected to the action, just as its shortcut does. A checkable action
        // also turns its own mark first, which actPreViewExecute allows for.
        action->trigger();
        // A checkable item has already turned its own mark; the action decides it.
        mirror(item, action);
    });
    menu->addAction(item);
    return item;
}

// Two kinds of items are made here: those that stand for an action, through addMenuItem, and those
// that exist only in the menu, such as the documentation levels, the search modes and help. The
// second kind have their marks set by this class.
void TfrmMain::createMenus()
{
    MainMenu2 = new QMenuBar(this);
    MainMenu2->setObjectName(QStringLiteral("MainMenu2"));
    setMenuBar(MainMenu2);

    mnFile = MainMenu2->addMenu(QStringLiteral("文件(&F)"));
    mnFile->setObjectName(QStringLiteral("mnFile"));
    mnNew = addMenuItem(mnFile, "mnNew", actNew);
    mnFile->addSeparator();
    S1 = addMenuItem(mnFile, "S1", actSingle);
    Z1 = addMenuItem(mnFile, "Z1", actCheckAll);
    mnFile->addSeparator();
    X1 = addMenuItem(mnFile, "X1", actExit);

    mnEdit = MainMenu2->addMenu(QStringLiteral("编辑(&E)"));
    mnEdit->setObjectName(QStringLiteral("mnEdit"));
    D1 = addMenuItem(mnEdit, "D1", actDelete);
    mnClear = addMenuItem(mnEdit, "mnClear", actClear);

    mnReport = MainMenu2->addMenu(QStringLiteral("设置(&S)"));
    mnReport->setObjectName(QStringLiteral("mnReport"));
    mmPreView = addMenuItem(mnReport, "mmPreView", actPreView);
    mnReport->addSeparator();
    const QString levelCaptions[] = {
        QStringLiteral("&1.确定，已充分证实"),     QStringLiteral("&2.确定，未充分证实"),
        QStringLiteral("&3.基本确定，未充分证实"), QStringLiteral("&4.不确定，但有研究报告"),
        QStringLiteral("&5.不确定，仅见报道"),
    };
    // The Tag is 100 plus the level: i = 0 gives mnDoc1 with Tag 101, and i = 4 gives mnDoc5 with
    // Tag 105. mnDoc1Click takes the 100 off again, and mnDoc holds level n at index n - 1.
    for (int i = 0; i < 5; ++i) {
        QAction* item = mnReport->addAction(levelCaptions[i]);
        item->setObjectName(QStringLiteral("mnDoc%1").arg(i + 1));
        item->setProperty("Tag", 101 + i);
        item->setCheckable(true);
        // One handler serves all five levels, so the item is captured to tell it which was chosen.
        connect(item, &QAction::triggered, this, [this, item] { mnDoc1Click(item); });
        mnDoc[static_cast<std::size_t>(i)] = item;
    }
    mnReport->addSeparator();
    mnFind1 = mnReport->addAction(QStringLiteral("包含查找(&1)"));
    mnFind1->setObjectName(QStringLiteral("mnFind1"));
    mnFind1->setProperty("Tag", 51);
    mnFind1->setCheckable(true);
    connect(mnFind1, &QAction::triggered, this, &TfrmMain::mnFind1Click);
    mnFind2 = mnReport->addAction(QStringLiteral("左等查找(&2)"));
    mnFind2->setObjectName(QStringLiteral("mnFind2"));
    mnFind2->setProperty("Tag", 52);
    mnFind2->setCheckable(true);
    // Matches the prefix mode the constructor sets in iFindMode.
    mnFind2->setChecked(true);
    connect(mnFind2, &QAction::triggered, this, &TfrmMain::mnFind2Click);

    mnHelp = MainMenu2->addMenu(QStringLiteral("帮助(&H)"));
    mnHelp->setObjectName(QStringLiteral("mnHelp"));
    mnHelp1 = mnHelp->addAction(QStringLiteral("帮助主题(&L)"));
    mnHelp1->setObjectName(QStringLiteral("mnHelp1"));
    connect(mnHelp1, &QAction::triggered, this, &TfrmMain::mnHelp1Click);
    N7 = mnHelp->addAction(QStringLiteral("关于(&A)"));
    N7->setObjectName(QStringLiteral("N7"));
    connect(N7, &QAction::triggered, this, &TfrmMain::N7Click);
}

QMdiSubWindow* TfrmMain::addChildWindow(QWidget* window, const QRect& geometry)
{
    // A fixed border and no caption buttons: the child windows stay for the whole run.
    QMdiSubWindow* frame
        = ClientArea->addSubWindow(window, Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // The suffix keeps the frame's object name apart from that of the window inside it.
    frame->setObjectName(window->objectName() + QStringLiteral("Frame"));
    frame->setOption(QMdiSubWindow::RubberBandResize, false);
    frame->setGeometry(geometry);
    // Removes the standard menu of the title bar, which offers entries such as Close and Move.
    frame->setSystemMenu(nullptr);
    // It fills its share of the client area and can be resized.
    m_childLayout->add(*frame, geometry);
    return frame;
}

void TfrmMain::setSearchInput(QWidget* input)
{
    // Held in a QPointer, so it turns null if the input box is destroyed, and F2 is then left
    // unhandled.
    m_searchInput = input;
}

int TfrmMain::toolBarWidthFor(int screenWidth, int designWidth)
{
    // The bounds are inclusive: 640 gives 800, 641 and 800 give 1024, 801 and 1280 give 1280, and
    // 1281 gives designWidth.
    if (screenWidth <= 640) {
        return 800;
    }
    if (screenWidth <= 800) {
        return 1024;
    }
    if (screenWidth <= 1280) {
        return 1280;
    }
    return designWidth;
}

void TfrmMain::FitToolBarToScreen()
{
    const QScreen* screen = QApplication::primaryScreen();
    // Without a primary screen the width counts as 0, which falls in the smallest class and limits
    // the toolbar to 800. Above 1280 the design width passed below is Qt's largest widget size, so
    // the toolbar has no limit there.
    const int screenWidth = screen != nullptr ? screen->geometry().width() : 0;
    // The toolbar spans the frame; on small screens it may reach past it, as
    // the original's did, and the frame clips it there.
    ToolBar1->setMaximumWidth(toolBarWidthFor(screenWidth, QWIDGETSIZE_MAX));
}

// Changes marks only, not iCheckDocLevel or iFindMode, and ignores other group numbers. The items
// are in no QActionGroup, so callers keep a single mark by clearing the whole group and then
// marking one item.
void TfrmMain::CheckMenuGroup(int group, bool checked)
{
    if (group == 0) {
        for (QAction* item : mnDoc) {
            item->setChecked(checked);
        }
    } else if (group == 1) {
        mnFind1->setChecked(checked);
        mnFind2->setChecked(checked);
    }
}

void TfrmMain::showCommandEnabled(CommandGroup group, bool enabled)
{
    // Action and button are set together because neither follows the other. The menu item needs no
    // line here, as it copies the action on its changed signal. The action's state also decides
    // whether eventFilter claims its shortcut.
    const auto show = [enabled](QAction* action, QWidget* button) {
        action->setEnabled(enabled);
        button->setEnabled(enabled);
    };
    switch (group) {
    case CommandGroup::Edit:
        show(actClear, spdClear);
        show(actDelete, spdDelete);
        break;
    case CommandGroup::Single:
        show(actSingle, spdSingle);
        break;
    case CommandGroup::CheckAll:
        show(actCheckAll, spdCheckAll);
        break;
    case CommandGroup::Go:
        show(actGoInte, spdGoInte);
        show(actGoPar, spdGoPar);
        break;
    }
}

void TfrmMain::showFindMode(int findMode)
{
    // Any value but 1 counts as prefix search and is stored as 2. For example, 1 leaves iFindMode
    // and the button's Tag at 1 and mnFind1 marked; 2 leaves them at 2 and mnFind2 marked.
    const bool contains = findMode == 1;
    const QString hint = contains ? QStringLiteral("包含查找") : QStringLiteral("左等查找");
    iFindMode = contains ? 1 : 2;
    spdFindModal->setProperty("Tag", iFindMode);
    spdFindModal->setToolTip(hint);
    spdFindModal->setStatusTip(hint);
    spdFindModal->setIcon(toolIcon(contains ? ToolIcon::FindContains : ToolIcon::FindPrefix));
    // Choosing a mode item has turned its own mark already; the mode decides the marks.
    CheckMenuGroup(1, false);
    (contains ? mnFind1 : mnFind2)->setChecked(true);
}

QString TfrmMain::settingsPath() const
{
    return QString::fromStdString(m_data.settingsPath());
}

// Fills the fields only; ApplySettings has to follow before the menu shows the values.
void TfrmMain::ReadSettings()
{
    const data::PyloSettings settings = data::readPyloSettings(settingsPath().toStdString());
    iCheckDocLevel = data::checkDocLevelFromSetting(settings.checkDocLevel);
    // Any non-zero number turns the preview on; WriteSettings stores it as 1 or 0.
    m_data.bPreView = settings.preView != 0;
}

void TfrmMain::ApplySettings()
{
    CheckMenuGroup(0, false);
    // Levels outside 1 to 4 mark the fifth item, so the index below stays within 0 to 4: level 3
    // marks mnDoc[2], while 0 or 9 marks mnDoc[4]. iCheckDocLevel itself is left as it is.
    const int level = iCheckDocLevel >= 1 && iCheckDocLevel <= 4 ? iCheckDocLevel : 5;
    mnDoc[static_cast<std::size_t>(level - 1)]->setChecked(true);
    // The menu item follows through the action's changed signal, and since setChecked does not
    // emit triggered, the handler that inverts the flag does not run.
    actPreView->setChecked(m_data.bPreView);
}

void TfrmMain::WriteSettings()
{
    // An installed program keeps its settings in a directory that may not exist yet.
    std::string error;
    // Without the directory the write could not succeed, so the failure is logged and the settings
    // are given up for this run.
    if (!data::makeParentDirectory(settingsPath().toStdString(), error)) {
        WriteErrorLog(error);
        return;
    }
    try {
        // Only a DataError is caught here; anything else passes to the caller, which is why
        // closeEvent wraps the call in runGuarded.
        data::writePyloSettings(settingsPath().toStdString(), { iCheckDocLevel, m_data.bPreView ? 1 : 0 });
    } catch (const data::DataError& e) {
        WriteErrorLog(std::string_view(e.what()));
    }
}

bool TfrmMain::FormKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    // Only a plain F2 counts. The keypad bit is masked out because it tells where the key sits,
    // not that a modifier is held.
    if (key != Qt::Key_F2 || (modifiers & ~Qt::KeypadModifier) != Qt::NoModifier || m_searchInput.isNull()) {
        return false;
    }
    // The child window around the input is activated before the focus is set, since activating a
    // subwindow can move the focus itself.
    for (QMdiSubWindow* child : ClientArea->subWindowList()) {
        if (child->isAncestorOf(m_searchInput)) {
            ClientArea->setActiveSubWindow(child);
        }
    }
    m_searchInput->setFocus(Qt::ShortcutFocusReason);
    // Typing replaces the old text, wherever the focus was before.
    if (auto* line = qobject_cast<QLineEdit*>(m_searchInput.data())) {
        line->selectAll();
    }
    return true;
}

// Installed on the application, so it runs for every event and must pass on what it does not
// handle. F1 is tested first because it has to work in modal windows, which the later test shuts
// out. A result of true stops the event before the control gets it.
bool TfrmMain::eventFilter(QObject* watched, QEvent* event)
{
    // The window object that first receives a key from the system is not a widget; the type test
    // skips it and makes the cast below valid.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()) {
        // F1 anywhere in the program, modal windows included, opens the
        // manual at the section of the window that has the focus.
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = static_cast<QWidget*>(watched);
        // In the manual's own window F1 is not taken, so it does not reopen itself.
        if (key->key() == Qt::Key_F1 && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
            && qobject_cast<HelpWindow*>(widget->window()) == nullptr) {
            runGuarded([&] { showHelp(helpTopicOf(widget), widget); });
            return true;
        }
    }
    const bool keyEvent = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
    if (!keyEvent || !watched->isWidgetType()) {
        return QMainWindow::eventFilter(watched, event);
    }
    // Only keys meant for this window and its children, not for a modal window above it.
    const auto* widget = static_cast<QWidget*>(watched);
    // A control in a child window passes this test too: a subwindow is not a top-level window, so
    // window() climbs on to the frame.
    if (widget->window() != this || QApplication::activeModalWidget() != nullptr) {
        return QMainWindow::eventFilter(watched, event);
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    if (event->type() == QEvent::ShortcutOverride) {
        // The action list sees its shortcuts before the focused control: Shift+Del
        // deletes the current record even where an input box would cut text.
        const QKeySequence pressed(key->keyCombination());
        for (const QAction* action : actions()) {
            // A disabled action does not claim its key, which stays with the control: with
            // actDelete disabled, Shift+Del in an input box is left to that box.
            if (action->isEnabled() && action->shortcut() == pressed) {
                // Stopping the event here keeps the control from accepting it. Qt takes an
                // accepted ShortcutOverride as a wish to have the key as plain input, and runs the
                // shortcut otherwise.
                return true;
            }
        }
        return QMainWindow::eventFilter(watched, event);
    }
    if (FormKeyDown(key->key(), key->modifiers())) {
        return true;
    }
    // With actCheckAll enabled, F4 runs as a shortcut and does not get this far as a key press.
    // Disabled, its shortcut does not fire and the press arrives here.
    if (key->key() == Qt::Key_F4 && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
        && !actCheckAll->isEnabled()) {
        // A key that does nothing says why.
        StatusBar->showMessage(QString::fromUtf8(kCheckAllNeedsDrugs));
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

bool TfrmMain::event(QEvent* event)
{
    if (event->type() == QEvent::StatusTip) {
        // Leaving a control sends an empty tip, which clears the label. Handing the event to
        // QMainWindow would write the tip into the status bar over its message.
        lblHint->setText(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

void TfrmMain::closeEvent(QCloseEvent* event)
{
    // Asked before anything is saved, so any answer but Yes leaves the window open and the files
    // untouched.
    if (AskYesNo(QStringLiteral("提示信息"), QStringLiteral("真的要退出此系统吗?")) != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    // A failure to write is logged and does not keep the window from closing.
    runGuarded([this] { WriteSettings(); });
    m_childLayout->save();
    event->accept();
    // Sent only after both saves, so a receiver may take them as done.
    emit closed();
}

// This and the forwarding handlers below are reached from an action or from a toolbar button. Both
// run inside Qt's event loop, hence runGuarded around each call.
void TfrmMain::actNewExecute()
{
    runGuarded([this] { m_commands.actNewExecute(); });
}

void TfrmMain::actDeleteExecute()
{
    runGuarded([this] { m_commands.actDeleteExecute(); });
}

void TfrmMain::actClearExecute()
{
    runGuarded([this] { m_commands.actClearExecute(); });
}

void TfrmMain::actSingleExecute()
{
    runGuarded([this] { m_commands.actSingleExecute(); });
}

void TfrmMain::actCheckAllExecute()
{
    runGuarded([this] { m_commands.actCheckAllExecute(); });
}

void TfrmMain::actExitExecute()
{
    // Goes through closeEvent, so the menu, the shortcut, the button and the title bar all meet
    // the same question and the same saving.
    close();
}

void TfrmMain::actGoParExecute()
{
    runGuarded([this] { m_commands.actGoParExecute(); });
}

void TfrmMain::actGoInteExecute()
{
    runGuarded([this] { m_commands.actGoInteExecute(); });
}

void TfrmMain::actPickSymptomExecute()
{
    runGuarded([this] { m_commands.actPickSymptomExecute(); });
}

void TfrmMain::actPickRouteExecute()
{
    runGuarded([this] { m_commands.actPickRouteExecute(); });
}

void TfrmMain::actPreViewExecute()
{
    // The data module's flag leads: triggering the action has already turned
    // its mark, a direct call has not, and both end with the flag inverted.
    m_data.bPreView = !m_data.bPreView;
    // With the flag on, a click has already cleared the mark and this changes nothing; a direct
    // call finds it still set and clears it here. setChecked does not emit triggered, so the
    // handler is not entered again.
    actPreView->setChecked(m_data.bPreView);
    mmPreView->setChecked(m_data.bPreView);
}

void TfrmMain::spdFindModalClick()
{
    // The commands report the new mode through showFindMode.
    runGuarded([this] { m_commands.spdFindModalClick(); });
}

void TfrmMain::mnDoc1Click(QAction* item)
{
    // Clearing all five first also covers a click on the level already marked: Qt has just taken
    // its mark off, and the next line puts it back.
    CheckMenuGroup(0, false);
    item->setChecked(true);
    // Tag 103 gives level 3. The value stays in memory until WriteSettings stores it on closing.
    iCheckDocLevel = item->property("Tag").toInt() - 100;
}

void TfrmMain::mnFind1Click()
{
    // Takes the same path as the toolbar button, so the marks follow the mode reported to
    // showFindMode and not the item clicked.
    spdFindModalClick();
}

void TfrmMain::mnFind2Click()
{
    spdFindModalClick();
}

void TfrmMain::mnHelp1Click()
{
    // An empty topic opens the manual at its start rather than at the section of a window.
    runGuarded([this] { showHelp(QString(), this); });
}

void TfrmMain::showHelp(const QString& topic, QWidget* from)
{
    QWidget* owner = from != nullptr ? from->window() : this;
    // The manual's window is a child of its owner and is destroyed with it, for example when a
    // dialog that opened it goes away. The QPointer is then null and a new window is made. The
    // file name is appended directly, so dataDirectory() has to end with a slash.
    if (m_help.isNull()) {
        m_help = new HelpWindow(QString::fromStdString(m_data.dataDirectory()) + QStringLiteral("pylo.html"), owner);
    } else if (m_help->parentWidget() != owner) {
        // A window is usable beside a modal one only when it belongs to it.
        const QRect place = m_help->geometry();
        // The flags are passed along because setParent without them would turn the window into a
        // plain child inside its owner. Changing the parent also hides it and can move it, so the
        // place is restored here and showTopic shows it again.
        m_help->setParent(owner, m_help->windowFlags());
        m_help->setGeometry(place);
    }
    // The result is not needed: showTopic has already warned the user when the manual cannot be
    // read.
    m_help->showTopic(topic);
}

void TfrmMain::N7Click()
{
    runGuarded([this] {
        // The dialog lives on the stack and is gone when the lambda ends.
        TfrmAbout about(this);
        prompter().execDialog(about);
    });
}

} // namespace pylo::app
